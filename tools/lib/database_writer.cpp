#include "tools/lib/database_writer.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "engine/storage/vod_exception.h"
#include "engine/table/date_time_codec.h"
#include "engine/table/field_types.h"
#include "engine/table/table_metadata.h"
#include "platform/codepage.h"

namespace tools {

using namespace vod;

namespace {

// 8-bit text of the dossier's code page; a character it cannot hold is refused rather than
// stored as '?'.
std::string Ansi(const std::string& utf8) {
  platform::NarrowedText narrowed = platform::utf8_to_ansi(utf8);
  if (narrowed.lossy) throw std::invalid_argument("text outside the code page: " + utf8);
  return std::move(narrowed.text);
}

TVODVariant DefaultValue(const conversion::FieldDecl& decl, TVODBaseFieldType base) {
  TVODVariant value(base);
  if (!decl.default_value) return value;
  value.SetAsAnsiString(Ansi(*decl.default_value));
  value.Cast(base);
  return value;
}

// The engine's day number and milliseconds of ISO text; false when the text is not of the form.
bool ParseDate(const std::string& text, int32_t& day) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
  day = EncodeVODDate(y, m, d);
  return true;
}

bool ParseTime(const std::string& text, int32_t& msecs) {
  int h = 0, mi = 0, s = 0, ms = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%2d:%2d:%2d.%3d%c", &h, &mi, &s, &ms, &tail) != 4) return false;
  msecs = ((h * 60 + mi) * 60 + s) * 1000 + ms;
  return true;
}

bool ParseDateTime(const std::string& text, TVODDateTime& value) {
  const size_t t = text.find('T');
  return t != std::string::npos && ParseDate(text.substr(0, t), value.Date) &&
         ParseTime(text.substr(t + 1), value.Time);
}

// The bytes a blob field stores for a JSON value: text in the field's encoding, or base64.
std::vector<uint8_t> BlobBytes(const TVODFieldDef& field, const Json& value) {
  if (value.is_object()) {
    std::vector<uint8_t> bytes;
    if (!Base64Decode(value.at("base64").get<std::string>(), bytes))
      throw std::invalid_argument("bad base64 value for field " + field.FName);
    return bytes;
  }
  const std::string text = value.get<std::string>();
  if (field.BaseFieldType() == bftWideClob) {
    const std::u16string wide = platform::utf8_to_utf16(text);
    std::vector<uint8_t> bytes(wide.size() * 2);
    for (size_t i = 0; i < wide.size(); ++i) {
      bytes[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
    }
    return bytes;
  }
  const std::string ansi = Ansi(text);
  return {ansi.begin(), ansi.end()};
}

TVODVariant ScalarValue(const TVODFieldDef& field, const Json& value) {
  const TVODBaseFieldType base = field.BaseFieldType();
  TVODVariant v;
  if (value.is_boolean()) {
    v.SetAsBoolean(value.get<bool>());
  } else if (value.is_number_integer()) {
    v.SetAsInt64(value.get<int64_t>());
  } else if (value.is_number_float()) {
    if (base == bftCurrency)
      v.SetAsCurrency(value.get<double>());
    else
      v.SetAsDouble(value.get<double>());
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    bool ok = true;
    if (base == bftDate) {
      int32_t day = 0;
      ok = ParseDate(text, day);
      v.SetAsVODDate(day);
    } else if (base == bftTime) {
      int32_t msecs = 0;
      ok = ParseTime(text, msecs);
      v.SetAsVODTime(msecs);
    } else if (base == bftDateTime) {
      TVODDateTime dt;
      ok = ParseDateTime(text, dt);
      v.SetAsVODDateTime(dt);
    } else if (IsWideStringType(base)) {
      v.SetAsWideString(platform::utf8_to_utf16(text));
    } else {
      v.SetAsAnsiString(Ansi(text));
    }
    if (!ok) throw std::invalid_argument("bad date or time '" + text + "' for " + field.FName);
  } else {
    throw std::invalid_argument("no value of this kind for field " + field.FName);
  }
  return v;
}

}  // namespace

void WriteFileWhole(const std::string& path, const std::function<void(const std::string&)>& write) {
  const std::string partial = path + ".partial";
  try {
    write(partial);
    std::filesystem::rename(partial, path);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
}

void DefinitionsFromDecl(const conversion::TableDecl& table, TVODFieldDefs& fields,
                         TVODIndexDefs& indexes, TVODConstraintDefs& constraints) {
  std::vector<TVODDatasetFieldDef> datasetFields;
  for (const conversion::FieldDecl& decl : table.fields) {
    TVODDatasetFieldDef f;
    f.Name = Ansi(decl.name);
    f.DataType = AdvancedTypeByName(decl.type);
    if (f.DataType == aftUnknown)
      throw std::invalid_argument("unknown type " + decl.type + " of " + table.name + "." +
                                  decl.name);
    f.Size = decl.size;
    f.Required = decl.required;
    f.CompressionAlgorithm = static_cast<uint8_t>(decl.compression);
    f.CompressionMode = static_cast<uint8_t>(decl.compression_mode);
    f.BlockSize = decl.block_size;
    f.DefaultValue = DefaultValue(decl, AdvancedToBaseType(f.DataType));
    datasetFields.push_back(std::move(f));
  }
  std::vector<TVODDatasetIndexDef> datasetIndexes;
  for (const conversion::IndexDecl& decl : table.indexes) {
    TVODDatasetIndexDef i;
    i.Name = Ansi(decl.name);
    for (const conversion::IndexColumnDecl& column : decl.columns) {
      i.Fields.push_back(Ansi(column.field));
      if (column.descending) i.DescFields.push_back(Ansi(column.field));
      if (column.case_insensitive) i.CaseInsensitiveFields.push_back(Ansi(column.field));
    }
    i.Primary = decl.primary;
    i.Unique = decl.unique || decl.primary;
    datasetIndexes.push_back(std::move(i));
  }
  BuildDefinitionsFromDataset(datasetFields, datasetIndexes, fields, indexes, constraints);
}

DatabaseWriter::DatabaseWriter(const std::string& path) {
  TVODDiskDatabaseData(path).CreateDatabase();
  FData = std::make_unique<TVODDiskDatabaseData>(path);
  FSession.FSessionID = FData->ConnectSession(false, false).SessionID;
}

DatabaseWriter::~DatabaseWriter() {
  try {
    FData->DisconnectSession(FSession.FSessionID);
  } catch (...) {
    // Every row was committed when its table was closed; nothing is left to lose.
  }
}

void DatabaseWriter::CreateTable(const conversion::TableDecl& table) {
  TVODFieldDefs fields;
  TVODIndexDefs indexes;
  TVODConstraintDefs constraints;
  DefinitionsFromDecl(table, fields, indexes, constraints);
  TVODLocalCursor cursor(*FData, FSession);
  cursor.Options().TableName = Ansi(table.name);
  cursor.CreateTable(fields, indexes, constraints);
}

std::unique_ptr<TableInserter> DatabaseWriter::OpenTable(const std::string& name) {
  return std::make_unique<TableInserter>(*FData, FSession, Ansi(name));
}

TableInserter::TableInserter(TVODDiskDatabaseData& data, TVODBaseSession& session,
                             const std::string& name)
    : FCursor(std::make_unique<TVODLocalCursor>(data, session)) {
  FCursor->Options().TableName = name;
  FCursor->OpenTableByFieldDefs();
  FCursor->InternalInitFieldDefs();
  FBuffer = FCursor->AllocateRecordBuffer();
  FCursor->BeginBatchUpdate();
}

TableInserter::~TableInserter() {
  try {
    Close();
  } catch (...) {
    // Close was not called: a destructor cannot report the failure.
  }
}

void TableInserter::Close() {
  if (!FCursor) return;
  std::unique_ptr<TVODLocalCursor> cursor = std::move(FCursor);
  cursor->EndBatchUpdate();
  cursor->CloseTable();
}

int TableInserter::FieldNo(const std::string& name) {
  auto it = FFieldNumbers.find(name);
  if (it == FFieldNumbers.end())
    it = FFieldNumbers.emplace(name, FCursor->FieldNoByName(Ansi(name))).first;
  return it->second;
}

void TableInserter::SetField(int fieldNo, const Json& value, uint8_t* buffer) {
  const TVODFieldDef& field = *FCursor->VisibleFieldDefs().GetFieldDef(fieldNo);
  if (value.is_null()) {
    FCursor->SetFieldData(fieldNo, nullptr, buffer);
    return;
  }
  if (IsBlobType(field.BaseFieldType())) {
    const std::vector<uint8_t> bytes = BlobBytes(field, value);
    TVODStream& stream = FCursor->InternalCreateBlobStream(buffer, fieldNo, bomWrite);
    if (stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) !=
        static_cast<int64_t>(bytes.size()))
      throw std::runtime_error("blob value of " + field.FName + " not written whole");
    FCursor->InternalCloseBLOB(fieldNo);
    return;
  }
  FCursor->SetFieldValue(fieldNo, ScalarValue(field, value), buffer);
}

void TableInserter::Insert(const Json& row) {
  uint8_t* buffer = FBuffer.data();
  FCursor->InternalInitRecord(buffer, true);
  try {
    for (const auto& [name, value] : row.items()) SetField(FieldNo(name), value, buffer);
    FCursor->InternalInsert();
    FCursor->InternalPost(buffer, true, nullptr);
  } catch (...) {
    FCursor->InternalCancel(buffer, true);
    FCursor->FreeRecordBuffer(buffer);
    throw;
  }
  FCursor->FreeRecordBuffer(buffer);
  if (FCursor->ErrorCode() != ceNone) {
    if (const EVODException* cause = FCursor->ErrorCause()) throw *cause;
    RaiseVOD(FCursor->ErrorCode(), "Cannot insert record");
  }
  if (++FPending == kBatchSize) {
    FCursor->EndBatchUpdate();
    FCursor->BeginBatchUpdate();
    FPending = 0;
  }
}

}  // namespace tools
