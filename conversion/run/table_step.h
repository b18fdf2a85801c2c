// The record loop every table step follows: the table bar sized to the source, then for each
// source row (until the end or a confirmed cancellation) an insert into the destination, the
// step's own field assignments, the post, the bar, the window's messages and the pause of the
// step table. An error while a row is pending cancels that row and leaves the step.
//
// Source needs First(), Eof(), Next(), RecordCount(); Destination needs Insert(), Post(),
// Cancel() (the engine's datasets have them).
#pragma once

#include <cstdint>
#include <string_view>

#include "conversion/run/conversion_run.h"
#include "conversion/run/step_table.h"

namespace conversion::run {

template <typename Source, typename Destination, typename Assign>
void copy_rows(ConversionRun& run, const StepInfo& step, Source& source,
               std::string_view destination_table, Destination& destination, Assign&& assign) {
  RunView& view = run.View();
  view.RecordCount(source.RecordCount());
  std::int64_t done = 0;
  source.First();
  while (!source.Eof() && !run.Cancelled()) {
    run.Counters().CountRead(step.number, step.source_table);
    destination.Insert();
    try {
      assign();
      destination.Post();
    } catch (...) {
      try {
        destination.Cancel();
      } catch (...) {
        // The error that broke the row is the one to report.
      }
      throw;
    }
    run.Counters().CountWritten(step.number, destination_table);
    view.RecordPosition(++done);
    if (pumps_after(step, done)) view.ProcessMessages();
    if (const int ms = record_pause_ms(step, source.RecordCount()); ms > 0) view.Pause(ms);
    source.Next();
  }
}

}  // namespace conversion::run
