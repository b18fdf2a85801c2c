// Rows read and written by a run, per step and table, and the other things a step counts for the
// end report (split codes shared by several operations, links to entries that do not exist, rows
// whose letter codes fell to the mapping's fallback).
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

// Something a step counted that is not a row of a table.
struct EventCount {
  int step = 0;
  std::string what;
  std::int64_t count = 0;
};

// Rows of a destination table whose letter field took the fallback letter.
struct LetterFallback {
  int step = 0;
  std::string table;
  std::string field;
  std::int64_t rows = 0;
};

class RunCounters {
 public:
  void CountRead(int step, std::string_view table, std::int64_t rows = 1);
  void CountWritten(int step, std::string_view table, std::int64_t rows = 1);

  // In the order the tables were first counted.
  const std::vector<TableCount>& Tables() const { return tables_; }
  // Zeros when the table was not counted for that step.
  TableCount Of(int step, std::string_view table) const;

  void CountEvent(int step, std::string_view what, std::int64_t n = 1);
  const std::vector<EventCount>& Events() const { return events_; }
  // 0 when the step counted nothing of the kind.
  std::int64_t EventsOf(int step, std::string_view what) const;

  void CountFallback(int step, std::string_view table, std::string_view field,
                     std::int64_t rows = 1);
  // In the order they were first counted.
  const std::vector<LetterFallback>& Fallbacks() const { return fallbacks_; }

 private:
  TableCount& Entry(int step, std::string_view table);
  std::vector<TableCount> tables_;
  std::vector<EventCount> events_;
  std::vector<LetterFallback> fallbacks_;
};

}  // namespace conversion::run
