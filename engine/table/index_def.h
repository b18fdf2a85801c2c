// Index definitions (TVODIndexDef with its TVODIndexColumn list) and their list, which also
// chooses an existing index for a wanted key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/table/meta_object_def.h"

namespace vod {

class TVODFieldDefs;

enum TVODIndexType : uint8_t { itBTree = 0, itAnotherOne = 1 };

constexpr int32_t kDefaultMaxIndexedSize = 20;

struct TVODIndexColumn {
  std::string FFieldName;
  bool FDescending = false;
  bool FCaseInsensitive = false;
  int32_t FMaxIndexedSize = kDefaultMaxIndexedSize;  // leading characters of a string kept in keys
};

using TVODStringList = std::vector<std::string>;

class TVODIndexDef : public TVODMetaObjectDef {
 public:
  void Assign(const TVODMetaObjectDef& source) override;
  void LoadFromStream(TVODStreamReader& reader) override;
  void SaveToStream(TVODStreamWriter& writer) const override;

  // One column per name; "DESC" makes it descending, "NO_CASE" case-insensitive; every column
  // keeps 20 leading characters. Lists of different lengths raise "Error - different list
  // lengths. L1 = %d, L2 = %d" (10278 for the directions, 10279 for the case options).
  void AssignByNames(const TVODStringList& field_names, const TVODStringList& directions,
                     const TVODStringList& case_options);

  TVODIndexType FIndexType = itBTree;
  std::vector<TVODIndexColumn> FIndexColumns;
  bool FUnique = false;
  bool FPrimary = false;
  int32_t FRootPageNo = -1;
  // Never stored:
  bool FTemporary = false;  // built for one session only
  int32_t FSessionID = -1;  // owner of a temporary index
  int32_t FTableState = 0;  // table state last synchronised with; change counter
  bool FNeedRebuild = false;
};

class TVODIndexDefs : public TVODMetaObjectDefs {
 public:
  TVODIndexDef* AddCreated() { return static_cast<TVODIndexDef*>(InternalAddCreated()); }
  virtual TVODIndexDef* GetIndexDef(int index) const {
    return static_cast<TVODIndexDef*>(GetDef(index));
  }
  virtual void SetIndexDef(int index, std::unique_ptr<TVODIndexDef> def) {
    SetDef(index, std::move(def));
  }
  TVODIndexDef* GetIndexDefByName(std::string_view name) const {
    return static_cast<TVODIndexDef*>(GetDefByName(name));
  }

  // Only the permanent definitions are stored: their count (10343 on write; 10159 on read),
  // then each of them.
  void LoadFromStream(TVODStreamReader& reader) override;
  void SaveToStream(TVODStreamWriter& writer) const override;

  // The object id of the first index that fits the wanted key, -1 when none does. An index
  // fits when it has at least as many columns, is not a temporary index of another session,
  // and column i names field i (without regard to case), is descending for "DESC" and
  // ascending for "ASC", case-insensitive for "NO_CASE" and, on a string field, case-sensitive
  // for "CASE". The three lists must have one length ("Error - different list lengths. L1 =
  // %d, L2 = %d", 10276 for directions, 10277 for case options).
  int32_t FindIndex(const TVODStringList& field_names, const TVODStringList& directions,
                    const TVODFieldDefs& fields, int32_t session_id,
                    const TVODStringList& case_options) const;
  bool IsIndexExists(const TVODStringList& field_names, const TVODStringList& directions,
                     const TVODFieldDefs& fields, int32_t session_id,
                     const TVODStringList& case_options) const;
  // The fitting index, or a new temporary definition owned by the session and stamped with the
  // table state, named "TEMPORARY_INDEX_" and a fresh GUID (created tells which). Building the
  // new index's tree is the index manager's work.
  TVODIndexDef* FindOrCreateIndex(const TVODStringList& field_names,
                                  const TVODStringList& directions, const TVODFieldDefs& fields,
                                  int32_t session_id, const TVODStringList& case_options,
                                  int32_t table_state, bool& created);

 protected:
  TVODMetaObjectDef* InternalAddCreated() override;
  std::unique_ptr<TVODMetaObjectDef> CreateCopy(const TVODMetaObjectDef& source) const override;
  bool IsOwnKind(const TVODMetaObjectDef& def) const override;

 private:
  int FindIndexPosition(const TVODStringList& field_names, const TVODStringList& directions,
                        const TVODFieldDefs& fields, int32_t session_id,
                        const TVODStringList& case_options) const;
};

}  // namespace vod
