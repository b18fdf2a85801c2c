// The field manager of an open table: its field definitions, the last autoinc value of every
// field, and what they put into new records (defaults, autoinc values).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/table/field_def.h"

namespace vod {

// A value an autoinc field received, or a supplied value that raised its counter.
struct TVODAutoincAssignment {
  int FieldNo;
  int64_t Value;
};

class TVODBaseFieldManager {
 public:
  virtual ~TVODBaseFieldManager() = default;

  // The field list of the metadata stream; loading also lays out the record and resets the
  // last autoinc values.
  void LoadMetadata(TVODStreamReader& reader);
  void SaveMetadata(TVODStreamWriter& writer) const;
  // Takes over a list (duplicate names raise "Duplicate field name %s", 10424).
  void AssignFieldDefs(const TVODFieldDefs& fields);
  // Every field gets a new object id (the fields of a new table).
  void AssignNewObjectIDs(TVODObjectIdSource& ids) { FFieldDefs.AssignNewObjectIDs(ids); }
  // The field keeps its object id. An unknown name raises "Field '%s' not found" (30343), a
  // taken one "Cannot rename field '%s'. Field '%s' already exists" (30344).
  void RenameField(std::string_view old_name, std::string_view new_name);

  const TVODFieldDefs& FieldDefs() const { return FFieldDefs; }
  // One element per field, in field order.
  const std::vector<int64_t>& LastAutoIncValues() const { return FLastAutoIncValues; }

  // One element per field: the initial value of autoinc fields, 0 for the others.
  void InitLastAutoIncValues();

  // last + increment (1 when the increment is 0), wrapping in 64 bits; past a non-zero maximum
  // the field restarts at its minimum when it cycles, else "Autoinc max value exceeded for
  // field '%s'" (20160). "Field #%d not found": 30402 beyond the fields, 30403 beyond the
  // values.
  virtual int64_t NextAutoincValue(int field_no);
  // Every field with a default gets it (NULL fields stay NULL when there is none).
  virtual void ApplyDefaultValuesToRecordBuffer(uint8_t* record) const;
  // A NULL autoinc field takes the next value (its low bytes) and loses its NULL bit; a
  // supplied value (read unsigned at the field's width) raises the counter when greater.
  // Answers what the session should remember as the fields' last values.
  virtual std::vector<TVODAutoincAssignment> ApplyAutoincsToRecordBuffer(uint8_t* record);
  // The value NextAutoincValue would give, without taking it.
  virtual int64_t GetNextAutoinc(int field_no) const;
  virtual int64_t GetLastAutoinc(int field_no) const;

  // The autoinc part of the MostUpdated block at a running offset (the count and the values,
  // laid out in most_updated_block.h). Loading takes as many values as both sides have; a
  // block too short for its count raises "Invalid table header data" (20164).
  void LoadMostUpdated(const uint8_t* buffer, size_t size, size_t& offset);
  void SaveMostUpdated(std::vector<uint8_t>& buffer, size_t& offset) const;

 private:
  int64_t ComputeNext(int field_no) const;

  TVODFieldDefs FFieldDefs;
  std::vector<int64_t> FLastAutoIncValues;
};

}  // namespace vod
