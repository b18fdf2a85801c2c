// Reading a closed dossier back outside the steps (the end report, the check before a run): the
// file is opened as a database component under a name of its own, so that it never meets the
// run's "dbnSource" and "dbnDestination", and tables are walked row by row in an index's order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/database.h"
#include "engine/api/dataset.h"

namespace conversion {

class DossierReader {
 public:
  // Opens `file` under `database_name`; raises the engine's error when it cannot.
  DossierReader(const std::filesystem::path& file, std::string_view database_name);
  ~DossierReader();
  DossierReader(const DossierReader&) = delete;
  DossierReader& operator=(const DossierReader&) = delete;

  bool HasTable(std::string_view table);
  // The names among `fields` that the table lacks (matched without regard to case).
  std::vector<std::string> MissingFields(std::string_view table,
                                         const std::vector<std::string>& fields);
  bool HasIndex(std::string_view table, std::string_view index);
  std::int64_t RecordCount(std::string_view table);
  // Every row of `table` in the order of `index` (natural order when empty); `visit` reads the
  // current row through the dataset.
  void ForEachRow(std::string_view table, std::string_view index,
                  const std::function<void(const vod::TVODDataSet& row)>& visit);

 private:
  std::string name_;
  std::unique_ptr<vod::TVODDatabase> database_;
};

// A field read as an integer, NULL as 0 (as the steps read codes and letters' sources).
std::int64_t integer_or_zero(const vod::TVODDataSet& row, std::string_view field);
double float_or_zero(const vod::TVODDataSet& row, std::string_view field);

}  // namespace conversion
