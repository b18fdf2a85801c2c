// The sixteen steps of a conversion run as data: their order, the text the progress form shows,
// the table each walks and fills, and how often a step pauses and lets the window breathe.
// The driver, the steps and the tests read this one table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace conversion::run {

// The wait after each record.
enum class PauseRule {
  kFixed,  // always `fixed_pause_ms`
  kA,      // 50 ms while the source holds fewer than 20 records, else 5 ms
  kB,      // 50 ms while the source holds fewer than 20 records, else none
  kNone,
};

// How often pending window messages are processed in the record loop.
enum class PumpRule { kEveryRecord, kEveryHundredth };

struct StepInfo {
  int number;                     // 1 to 16, the order of execution
  std::string_view method;        // the step method's name
  std::string_view text;          // shown in lTable while the step runs (UTF-8)
  std::string_view source_table;  // old dossier; empty for step 16
  std::string_view source_index;  // the index walked; empty for natural order
  std::string_view destination;   // the main destination table
  bool empties_destination;       // the destination is emptied before the loop
  PauseRule pause;
  int fixed_pause_ms;  // kFixed: per record (step 1) or per statement (step 16)
  PumpRule pump;
};

inline constexpr int kStepCount = 16;

const std::array<StepInfo, kStepCount>& step_table();
// The step of that number (1 to 16).
const StepInfo& step_info(int number);

// The pause after a record, given the source's record count as it stands after that record.
int record_pause_ms(const StepInfo& step, std::int64_t record_count);
// Whether messages are processed after the record that made the counter `records_done`.
bool pumps_after(const StepInfo& step, std::int64_t records_done);

}  // namespace conversion::run
