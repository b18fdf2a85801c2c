// The questions and notices of opening a database that needs a repair. The program installs
// its own (the wizard a dialog, the batch converter a command-line answer, tests an answer
// table); without any, no question is asked and the answer is No.
#pragma once

#include <string_view>

namespace vod {

class TVODRepairDialogs {
 public:
  virtual ~TVODRepairDialogs() = default;
  // Information with an OK button.
  virtual void Inform(std::string_view message) = 0;
  // A question with Yes and No buttons; true for Yes.
  virtual bool AskYesNo(std::string_view question) = 0;
  // A warning with an OK button.
  virtual void Warn(std::string_view message) = 0;
};

// Installs the process-wide dialogs (null removes them); the caller keeps them alive.
void SetRepairDialogs(TVODRepairDialogs* dialogs);
TVODRepairDialogs* GetRepairDialogs();

}  // namespace vod
