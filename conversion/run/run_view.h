// What a conversion run shows and asks while it works. The run knows no window system: the
// progress form implements this in Qt, the batch converter on the terminal, and the tests
// record the calls. Pauses come from the view too, so a headless run takes none and a test
// sees them as calls, not as time. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

#include "conversion/run/step_table.h"

namespace conversion::run {

class RunView {
 public:
  virtual ~RunView() = default;

  // A step begins: lTable shows its text.
  virtual void StepStarted(const StepInfo& step) = 0;
  // The table bar restarts at 0 with this maximum (records, or statements for step 16).
  virtual void RecordCount(std::int64_t maximum) = 0;
  // The table bar's position.
  virtual void RecordPosition(std::int64_t position) = 0;
  // The overall bar: `done` of kStepCount steps are behind the run.
  virtual void StepDone(int done) = 0;
  // The end of the run: lGeneral reads `general`; lTable is emptied when `clear_step_text`,
  // otherwise it keeps the text of the step that failed.
  virtual void EndTexts(std::string_view general, bool clear_step_text) = 0;

  // Lets the window repaint and the cancel button be pressed.
  virtual void ProcessMessages() = 0;
  virtual void Pause(int milliseconds) = 0;
  virtual void WaitCursor(bool on) = 0;

  // "Confirmez-vous l'annulation...": true for Yes.
  virtual bool AskCancel() = 0;
  // The engine's question on a file that was not closed cleanly: true to repair.
  virtual bool AskRepair(std::string_view question) = 0;
  // An error message with one OK button, titled with the form's caption.
  virtual void ShowError(std::string_view instruction, std::string_view content) = 0;
};

}  // namespace conversion::run
