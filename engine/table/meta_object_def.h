// The common base of field, index and constraint definitions, and of their owning lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vod {

class TVODStreamReader;
class TVODStreamWriter;

// Object names are 8-bit (Windows-1252) strings of at most 255 bytes, matched without regard to
// case.
constexpr size_t kMaxNameLength = 255;
// Text given as Unicode, converted to the code page and cut to 255 bytes.
std::string NameFromUnicode(std::u16string_view name);
// Equal after both are upper-cased with the code page's case mapping.
bool SameName(std::string_view a, std::string_view b);

// Hands out database-wide object ids (the database's last-object-id counter).
class TVODObjectIdSource {
 public:
  virtual ~TVODObjectIdSource() = default;
  virtual int32_t NewObjectID() = 0;
};

class TVODMetaObjectDef {
 public:
  TVODMetaObjectDef() = default;
  virtual ~TVODMetaObjectDef() = default;
  TVODMetaObjectDef(const TVODMetaObjectDef&) = delete;
  TVODMetaObjectDef& operator=(const TVODMetaObjectDef&) = delete;

  // Copies the source's settings; a source of another kind copies only the common part.
  virtual void Assign(const TVODMetaObjectDef& source);
  virtual void LoadFromStream(TVODStreamReader& reader);
  virtual void SaveToStream(TVODStreamWriter& writer) const;

  std::string FName;
  int32_t FObjectID = -1;   // -1: none assigned yet
  std::string FSchemaName;  // never stored
  int32_t FSchemaID = -1;   // never stored
};

// An ordered list that owns its definitions.
class TVODMetaObjectDefs {
 public:
  TVODMetaObjectDefs() = default;
  virtual ~TVODMetaObjectDefs() = default;
  TVODMetaObjectDefs(const TVODMetaObjectDefs&) = delete;
  TVODMetaObjectDefs& operator=(const TVODMetaObjectDefs&) = delete;

  virtual int GetCount() const { return static_cast<int>(FDefsList.size()); }
  // Positions outside the list raise std::out_of_range.
  TVODMetaObjectDef* GetDef(int index) const;
  // Replaces (and frees) the definition at a position.
  void SetDef(int index, std::unique_ptr<TVODMetaObjectDef> def);
  virtual void Insert(int index, std::unique_ptr<TVODMetaObjectDef> def);
  virtual void Delete(int index);
  virtual void Move(int from, int to);
  virtual void Clear();

  // First position whose name equals the given one without regard to case; -1 if none.
  int GetDefNumberByName(std::string_view name) const;
  TVODMetaObjectDef* GetDefByName(std::string_view name) const;
  int GetDefNumberByObjectId(int32_t object_id) const;
  TVODMetaObjectDef* GetDefByObjectId(int32_t object_id) const;

  // Clears the list, then copies every source definition into a new definition of this list's
  // kind; a name already in the list raises "Duplicate field name %s" (10424).
  virtual void Assign(const TVODMetaObjectDefs& source);
  // Gives every definition a new object id, in list order (the definitions of a new table).
  void AssignNewObjectIDs(TVODObjectIdSource& ids);
  // int32 count (10158 on write / 10159 on read), then the definitions.
  virtual void LoadFromStream(TVODStreamReader& reader);
  virtual void SaveToStream(TVODStreamWriter& writer) const;

  int32_t FLoadedItemCount = 0;

 protected:
  // Appends a definition of this list's kind (std::invalid_argument for another kind).
  virtual TVODMetaObjectDef* InternalAdd(std::unique_ptr<TVODMetaObjectDef> def);
  // Creates an empty definition of the list's kind and appends it.
  virtual TVODMetaObjectDef* InternalAddCreated() = 0;
  // A new definition of the right kind holding a copy of source (Assign uses it).
  virtual std::unique_ptr<TVODMetaObjectDef> CreateCopy(const TVODMetaObjectDef& source) const = 0;
  virtual bool IsOwnKind(const TVODMetaObjectDef& def) const = 0;

  std::vector<std::unique_ptr<TVODMetaObjectDef>> FDefsList;
};

}  // namespace vod
