// Puts the finished working file at the target's name without ever leaving a half-written file
// there: the bytes go to a new file in the target's folder, one without a name where the file
// system allows (a killed run then leaves nothing) and else one created exclusively, which is
// synced and checked against the working file (size and checksum). Then, under a lock on the
// folder, the target must still be the file the run started from (absent, or the same unwritten
// file): another program that wrote the target meanwhile wins and nothing is replaced. The new
// file takes the target's name in one step and the folder is synced; should that sync fail, the
// previous state is put back. On any failure the target is as it was and the new file is gone.
#pragma once

#include <filesystem>
#include <string>

#include "conversion/run/workspace.h"
#include "platform/file.h"

namespace conversion::run {

struct PublishResult {
  bool ok = false;
  bool target_changed = false;  // the target was not the file the run started from
  std::string error;            // what failed, in French
};

// `previous` is the target's stamp from when the run began. A name the new file takes for a
// moment beside the target is noted in `workspace` first, so that a later run can remove it
// should this one be killed. `unnamed` false takes the way of file systems without unnamed
// files everywhere.
PublishResult publish_file(const std::filesystem::path& working,
                           const std::filesystem::path& target,
                           const platform::FileStamp& previous, const Workspace& workspace,
                           bool unnamed = true);

}  // namespace conversion::run
