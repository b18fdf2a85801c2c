/*
 * Serializes constraint definitions to and from metadata streams and copies them by kind. Each
 * constraint's record follows its base meta-object record. Not-null and check share one
 * column-record layout: three object ids, then the schema, table and column name images, differing
 * only in their native error codes, and check adds its min and max values. Unique and primary keys
 * use 32-bit length prefixes and a column list. The list writes a count, then a type byte before
 * each record, and loading builds the right kind from that byte before reading the rest.
 */
#include "engine/table/constraint_def.h"


#include "engine/storage/vod_exception.h"
#include "engine/table/field_access.h"
#include "engine/table/field_def.h"
#include "engine/table/index_def.h"
#include "engine/table/metadata_stream.h"
#include "engine/table/record_buffer.h"

namespace vod {
namespace {

// Native error codes of the items of a not-null or check record.
struct ColumnRecordCodes {
  // Each field is the native error code raised when that item fails to read or write. Keeping one
  // table per kind and direction means a failure's code tells which item of which record broke.
  int schema_id, table_id, column_id;
  int schema_len, schema_image, table_len, table_image, column_len, column_image;
};
constexpr ColumnRecordCodes kNotNullWrite{10240, 10241, 10242, 10243, 10244,
                                          10245, 10246, 10247, 10248};
constexpr ColumnRecordCodes kNotNullRead{10249, 10250, 10251, 10252, 10253,
                                         10254, 10255, 10256, 10257};
constexpr ColumnRecordCodes kCheckWrite{10227, 10228, 10229, 10221, 10222,
                                        10223, 10224, 10225, 10226};
constexpr ColumnRecordCodes kCheckRead{10230, 10231, 10232, 10233, 10234,
                                       10235, 10236, 10237, 10238};

// A name image is the name's length byte followed by its bytes; its own length (n + 1) must
// fit the record's length prefix, so names of more than 254 bytes cannot be stored.
std::string name_image(const std::string& name, int native_error) {
  if (name.size() > kMaxNameLength - 1)
    RaiseVOD(native_error, "Name '%s' is longer than 254 bytes", name);
  // The length byte is stored as a char. The size check above keeps it from wrapping.
  std::string image(1, static_cast<char>(name.size()));
  return image + name;
}

// An empty image gives an empty name with no error. Otherwise the leading byte must equal the
// remaining byte count: the image "\x03abc" is 4 bytes, n = 3 matches, and "abc" comes back.
std::string name_from_image(const std::string& image, int native_error) {
  if (image.empty()) return {};
  const auto n = static_cast<uint8_t>(image[0]);
  if (n != image.size() - 1)
    RaiseVOD(native_error, "Invalid name image of %d bytes", static_cast<int>(image.size()));
  return image.substr(1);
}

// Short form: a one-byte length of the whole image, then the image, so the name's length appears
// twice. For "ab" the bytes are 03 02 'a' 'b'.
void write_short_image(TVODStreamWriter& w, const std::string& name, int len_code, int image_code) {
  const std::string image = name_image(name, len_code);
  w.WriteUInt8(static_cast<uint8_t>(image.size()), len_code);
  w.WriteBytes(image.data(), static_cast<int64_t>(image.size()), image_code);
}

// Reads the outer length byte and then that many bytes. The inner length byte is then checked
// against them, and a mismatch reports image_code.
std::string read_short_image(TVODStreamReader& r, int len_code, int image_code) {
  const uint8_t len = r.ReadUInt8(len_code);
  return name_from_image(r.ReadString(len, image_code), image_code);
}

// Same as the short form, except the outer length is a 32-bit integer.
void write_long_image(TVODStreamWriter& w, const std::string& name, int len_code, int image_code) {
  const std::string image = name_image(name, len_code);
  w.WriteInt32(static_cast<int32_t>(image.size()), len_code);
  w.WriteBytes(image.data(), static_cast<int64_t>(image.size()), image_code);
}

std::string read_long_image(TVODStreamReader& r, int len_code, int image_code) {
  const int32_t len = r.ReadInt32(len_code);
  // A negative or oversized outer length raises len_code before any bytes of the image are read.
  if (len < 0 || len > static_cast<int32_t>(kMaxNameLength) + 1)
    RaiseVOD(len_code, "Invalid name image of %d bytes", len);
  return name_from_image(r.ReadString(len, image_code), image_code);
}

// The field order must match read_column_record exactly. Both functions serve not-null and check
// records alike.
void write_column_record(TVODStreamWriter& w, const TVODConstraintDefNotNull& c,
                         const ColumnRecordCodes& k) {
  w.WriteInt32(c.FTableSchemaObjectID, k.schema_id);
  w.WriteInt32(c.FTableObjectID, k.table_id);
  w.WriteInt32(c.FColumnObjectID, k.column_id);
  write_short_image(w, c.FTableSchemaName, k.schema_len, k.schema_image);
  write_short_image(w, c.FTableName, k.table_len, k.table_image);
  write_short_image(w, c.FColumnName, k.column_len, k.column_image);
}

void read_column_record(TVODStreamReader& r, TVODConstraintDefNotNull& c,
                        const ColumnRecordCodes& k) {
  c.FTableSchemaObjectID = r.ReadInt32(k.schema_id);
  c.FTableObjectID = r.ReadInt32(k.table_id);
  c.FColumnObjectID = r.ReadInt32(k.column_id);
  c.FTableSchemaName = read_short_image(r, k.schema_len, k.schema_image);
  c.FTableName = read_short_image(r, k.table_len, k.table_image);
  c.FColumnName = read_short_image(r, k.column_len, k.column_image);
}

}  // namespace

// ---- not-null and check ----------------------------------------------------------------------

void TVODConstraintDefNotNull::Assign(const TVODMetaObjectDef& source) {
  // Self-assignment returns early. The base part is copied from any meta object, but the column
  // fields only when the source is a not-null or check definition; any other kind leaves them
  // unchanged.
  if (&source == this) return;
  TVODMetaObjectDef::Assign(source);
  const auto* s = dynamic_cast<const TVODConstraintDefNotNull*>(&source);
  if (!s) return;
  FTableSchemaName = s->FTableSchemaName;
  FTableSchemaObjectID = s->FTableSchemaObjectID;
  FTableName = s->FTableName;
  FTableObjectID = s->FTableObjectID;
  FColumnName = s->FColumnName;
  FColumnObjectID = s->FColumnObjectID;
}

void TVODConstraintDefNotNull::SetNames(std::string_view column_name, std::string_view table_name,
                                        std::string_view schema_name) {
  FColumnName = column_name;
  FTableName = table_name;
  FTableSchemaName = schema_name;
}

// Mirrors SaveToStream: the base record first, then the column record with the not-null read
// codes.
void TVODConstraintDefNotNull::LoadFromStream(TVODStreamReader& reader) {
  TVODMetaObjectDef::LoadFromStream(reader);
  read_column_record(reader, *this, kNotNullRead);
}

void TVODConstraintDefNotNull::SaveToStream(TVODStreamWriter& writer) const {
  TVODMetaObjectDef::SaveToStream(writer);
  write_column_record(writer, *this, kNotNullWrite);
}

// Goes through the not-null Assign first, then copies the bounds only when the source is a check.
// A plain not-null source leaves this object's bounds as they were.
void TVODConstraintDefCheck::Assign(const TVODMetaObjectDef& source) {
  if (&source == this) return;
  TVODConstraintDefNotNull::Assign(source);
  if (const auto* s = dynamic_cast<const TVODConstraintDefCheck*>(&source)) {
    FMinValue = s->FMinValue;
    FMaxValue = s->FMaxValue;
  }
}

// Calls the meta-object loader directly, skipping the not-null one, so the column record is read
// with the check codes instead of the not-null codes.
void TVODConstraintDefCheck::LoadFromStream(TVODStreamReader& reader) {
  TVODMetaObjectDef::LoadFromStream(reader);
  read_column_record(reader, *this, kCheckRead);
  FMinValue.LoadFromStream(reader);
  FMaxValue.LoadFromStream(reader);
}

void TVODConstraintDefCheck::SaveToStream(TVODStreamWriter& writer) const {
  TVODMetaObjectDef::SaveToStream(writer);
  write_column_record(writer, *this, kCheckWrite);
  FMinValue.SaveToStream(writer);
  FMaxValue.SaveToStream(writer);
}

// ---- unique and primary key ------------------------------------------------------------------

void TVODConstraintDefUnique::Assign(const TVODMetaObjectDef& source) {
  if (&source == this) return;
  TVODMetaObjectDef::Assign(source);
  const auto* s = dynamic_cast<const TVODConstraintDefUnique*>(&source);
  if (!s) return;
  FTableSchemaName = s->FTableSchemaName;
  FTableSchemaObjectID = s->FTableSchemaObjectID;
  FTableName = s->FTableName;
  FTableObjectID = s->FTableObjectID;
  FIndexName = s->FIndexName;
  FIndexObjectID = s->FIndexObjectID;
  Columns = s->Columns;
}

// Columns is cleared before reading, so a reload replaces the list rather than appending to it.
// Each column is read as an object id, then its long name image. A count of zero or less reads no
// columns.
void TVODConstraintDefUnique::LoadFromStream(TVODStreamReader& reader) {
  TVODMetaObjectDef::LoadFromStream(reader);
  FTableSchemaObjectID = reader.ReadInt32(30303);
  FTableObjectID = reader.ReadInt32(30304);
  FIndexObjectID = reader.ReadInt32(30317);
  FTableSchemaName = read_long_image(reader, 30305, 30306);
  FTableName = read_long_image(reader, 30307, 30308);
  FIndexName = read_long_image(reader, 30321, 30322);
  const int32_t count = reader.ReadInt32(30309);
  Columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TVODConstraintColumn c;
    c.ColumnObjectID = reader.ReadInt32(30310);
    c.ColumnName = read_long_image(reader, 30311, 30312);
    Columns.push_back(std::move(c));
  }
}

// Writes in the order LoadFromStream reads: three ids, three long name images, the column count,
// then each column's id and name.
void TVODConstraintDefUnique::SaveToStream(TVODStreamWriter& writer) const {
  TVODMetaObjectDef::SaveToStream(writer);
  writer.WriteInt32(FTableSchemaObjectID, 30313);
  writer.WriteInt32(FTableObjectID, 30314);
  writer.WriteInt32(FIndexObjectID, 30318);
  write_long_image(writer, FTableSchemaName, 30315, 30316);
  write_long_image(writer, FTableName, 30317, 30318);
  write_long_image(writer, FIndexName, 30323, 30324);
  writer.WriteInt32(static_cast<int32_t>(Columns.size()), 30319);
  for (const auto& c : Columns) {
    writer.WriteInt32(c.ColumnObjectID, 30320);
    write_long_image(writer, c.ColumnName, 30321, 30322);
  }
}

// ---- list ------------------------------------------------------------------------------------

namespace {

// Maps a stored type byte to a fresh, empty definition. Foreign keys and unknown values give null,
// which the callers turn into an error.
std::unique_ptr<TVODConstraintDef> new_constraint(int type) {
  switch (type) {
    case ctPK:
      return std::make_unique<TVODConstraintDefPrimary>();
    case ctUnique:
      return std::make_unique<TVODConstraintDefUnique>();
    case ctNotNull:
      return std::make_unique<TVODConstraintDefNotNull>();
    case ctCheck:
      return std::make_unique<TVODConstraintDefCheck>();
    default:
      return nullptr;
  }
}

}  // namespace

// Each Add creates an empty definition of its kind and adds it through InternalAdd. The returned
// pointer is InternalAdd's result, cast back to that kind.
TVODConstraintDefNotNull* TVODConstraintDefs::AddNotNull() {
  return static_cast<TVODConstraintDefNotNull*>(
      InternalAdd(std::make_unique<TVODConstraintDefNotNull>()));
}
TVODConstraintDefCheck* TVODConstraintDefs::AddCheck() {
  return static_cast<TVODConstraintDefCheck*>(
      InternalAdd(std::make_unique<TVODConstraintDefCheck>()));
}
TVODConstraintDefPrimary* TVODConstraintDefs::AddPK() {
  return static_cast<TVODConstraintDefPrimary*>(
      InternalAdd(std::make_unique<TVODConstraintDefPrimary>()));
}
TVODConstraintDefUnique* TVODConstraintDefs::AddUnique() {
  return static_cast<TVODConstraintDefUnique*>(
      InternalAdd(std::make_unique<TVODConstraintDefUnique>()));
}

// Always raises 30339, because a generic add cannot tell which constraint kind to create. Use the
// kind-specific Add methods instead.
TVODMetaObjectDef* TVODConstraintDefs::InternalAddCreated() {
  RaiseVOD(30339, "The method '%s' not overrided in class '%s'", "InternalAddCreated",
           "TVODConstraintDefs");
}

// A source that is not a constraint, or whose kind new_constraint cannot make, raises 30035.
// Otherwise a fresh object of the source's kind is filled by its own Assign.
std::unique_ptr<TVODMetaObjectDef> TVODConstraintDefs::CreateCopy(
    const TVODMetaObjectDef& source) const {
  const auto* c = dynamic_cast<const TVODConstraintDef*>(&source);
  auto def = c ? new_constraint(c->ConstraintType()) : nullptr;
  if (!def) RaiseVOD(30035, "Not implemented yet");
  def->Assign(source);
  return def;
}

bool TVODConstraintDefs::IsOwnKind(const TVODMetaObjectDef& def) const {
  return dynamic_cast<const TVODConstraintDef*>(&def) != nullptr;
}

// Clears the list first, so loading replaces it, and FLoadedItemCount keeps the stored count. Each
// item's type byte selects the kind before that kind's own record is read.
void TVODConstraintDefs::LoadFromStream(TVODStreamReader& reader) {
  Clear();
  FLoadedItemCount = reader.ReadInt32(10159);
  for (int32_t i = 0; i < FLoadedItemCount; ++i) {
    const uint8_t type = reader.ReadUInt8(10220);
    auto def = new_constraint(type);
    if (!def) RaiseVOD(30316, "Unknown Constraint Type: '%d'", static_cast<int>(type));
    def->LoadFromStream(reader);
    InternalAdd(std::move(def));
  }
}

// Each type byte is written just before its record, so LoadFromStream can construct the kind
// before reading the record.
void TVODConstraintDefs::SaveToStream(TVODStreamWriter& writer) const {
  writer.WriteInt32(GetCount(), 10158);
  for (int i = 0; i < GetCount(); ++i) {
    const TVODConstraintDef* c = GetConstraintDef(i);
    writer.WriteUInt8(c->ConstraintType(), 10219);
    c->SaveToStream(writer);
  }
}

// ---- manager ---------------------------------------------------------------------------------

std::unique_ptr<TVODConstraintDef> ConstraintFromIndex(const TVODIndexDef& index) {
  std::unique_ptr<TVODConstraintDefUnique> c;
  std::string name;
  // Primary takes precedence: an index flagged both primary and unique gives a primary-key
  // constraint.
  if (index.FPrimary) {
    c = std::make_unique<TVODConstraintDefPrimary>();
    name = "C_PK";
  } else if (index.FUnique) {
    c = std::make_unique<TVODConstraintDefUnique>();
    name = "C_Unique";
  } else {
    return nullptr;
  }
  // For a unique index on fields A and B, the name becomes "C_Unique$A$B" with columns A and B.
  // Their object ids stay -1 until link_one resolves them.
  for (const auto& col : index.FIndexColumns) {
    name += "$" + col.FFieldName;
    c->Columns.push_back({col.FFieldName, -1});
  }
  c->FName = name;
  c->FIndexName = index.FName;
  c->FIndexObjectID = index.FObjectID;
  return c;
}

}  // namespace vod
