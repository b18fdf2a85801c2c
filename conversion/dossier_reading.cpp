/*
 * Opens one old dossier through a database component that the reader owns and closes. Every query
 * builds a short-lived table object bound by database name to that component, so the reader must
 * still be alive while a query runs. All queries except HasTable open their table read-only.
 * ForEachRow hands the open table itself to the visitor, one row at a time. integer_or_zero and
 * float_or_zero read NULL as zero, the same way the steps read their sources.
 */
#include "conversion/dossier_reading.h"

#include "engine/api/database_error.h"
#include "engine/api/field.h"
#include "engine/api/table.h"

namespace conversion {

DossierReader::DossierReader(const std::filesystem::path& file, std::string_view database_name)
    : name_(database_name), database_(std::make_unique<vod::TVODDatabase>(nullptr, name_)) {
  database_->SetDatabaseName(name_);
  database_->SetDatabaseFileName(file.string());
  // The name and the file must be set before Open, which raises the engine's error when the file
  // cannot be opened.
  database_->Open();
}

DossierReader::~DossierReader() {
  // Any error from Close is swallowed so that no exception leaves the destructor, which would
  // terminate the process.
  try {
    database_->Close();
  } catch (...) {
    // Only read: nothing is lost when closing fails.
  }
}

bool DossierReader::HasTable(std::string_view table) {
  vod::TVODTable t;
  t.SetDatabaseName(name_);
  t.SetTableName(table);
  // Asks whether the table exists without opening it, so a missing table gives false instead of an
  // error.
  return t.Exists();
}

std::vector<std::string> DossierReader::MissingFields(std::string_view table,
                                                     const std::vector<std::string>& fields) {
  vod::TVODTable t;
  t.SetDatabaseName(name_);
  t.SetTableName(table);
  t.SetReadOnly(true);
  t.Open();
  std::vector<std::string> missing;
  for (const std::string& field : fields) {
    if (!t.FindField(field)) missing.push_back(field);
  }
  return missing;
}

bool DossierReader::HasIndex(std::string_view table, std::string_view index) {
  // Opening the table comes first because the index is looked up on the open dataset.
  constexpr int kNoSuchIndex = 10325;  // the table dataset's "Cannot find index"
  vod::TVODTable t;
  t.SetDatabaseName(name_);
  t.SetTableName(table);
  t.SetReadOnly(true);
  t.Open();
  try {
    t.SetIndexName(index);
  } catch (const vod::EVODException& e) {
    // Only a missing index becomes false. Any other engine error is raised again so that it is not
    // taken for an absent index.
    if (e.NativeError() == kNoSuchIndex) return false;
    throw;
  }
  return true;
}

std::int64_t DossierReader::RecordCount(std::string_view table) {
  vod::TVODTable t;
  t.SetDatabaseName(name_);
  t.SetTableName(table);
  t.SetReadOnly(true);
  t.Open();
  return t.RecordCount();
}

void DossierReader::ForEachRow(std::string_view table, std::string_view index,
                               const std::function<void(const vod::TVODDataSet& row)>& visit) {
  vod::TVODTable t;
  t.SetDatabaseName(name_);
  t.SetTableName(table);
  // The index is chosen before Open so that First and Next follow its order. An empty name keeps
  // the table's natural order.
  if (!index.empty()) t.SetIndexName(index);
  t.SetReadOnly(true);
  t.Open();
  // The visitor sees the current row only during its call, because the same dataset moves to the
  // next row afterwards.
  for (t.First(); !t.Eof(); t.Next()) visit(t);
}

std::int64_t integer_or_zero(const vod::TVODDataSet& row, std::string_view field) {
  const vod::TVODField& f = row.FieldByName(field);
  return f.IsNull() ? 0 : f.AsInteger();
}

double float_or_zero(const vod::TVODDataSet& row, std::string_view field) {
  const vod::TVODField& f = row.FieldByName(field);
  return f.IsNull() ? 0.0 : f.AsFloat();
}

}  // namespace conversion
