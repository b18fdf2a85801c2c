// Rows read and written by a run, per step and table, for the end report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace conversion::run {

struct TableCount {
  int step = 0;
  std::string table;
  std::int64_t read = 0;
  std::int64_t written = 0;
};

class RunCounters {
 public:
  void CountRead(int step, std::string_view table, std::int64_t rows = 1);
  void CountWritten(int step, std::string_view table, std::int64_t rows = 1);

  // In the order the tables were first counted.
  const std::vector<TableCount>& Tables() const { return tables_; }
  // Zeros when the table was not counted for that step.
  TableCount Of(int step, std::string_view table) const;

 private:
  TableCount& Entry(int step, std::string_view table);
  std::vector<TableCount> tables_;
};

}  // namespace conversion::run
