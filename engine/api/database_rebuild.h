// The rebuild of a database file, for a file not closed cleanly and for a file of an older
// format: every table's definitions and every readable row are copied into a new file, which then
// takes the old file's place. The user's data is never at risk: the new file is written under a
// unique name in the same folder, synced, given the old file's permissions and swapped into place,
// and the old file goes only once the folder is synced; the old file is kept under a unique backup
// name whenever the rebuild noted problems. Every file operation goes through the platform layer.
//
// Tables and rows that cannot be copied are noted in the log and the copy goes on. A failure of
// the disk (a read of the old file, anything of the new file, the backup, the swap or the sync)
// is no damaged row: the rebuild raises, and the old file is left exactly as it was with nothing
// new beside it.
#pragma once

#include <string>

#include "engine/api/database_data_registry.h"

namespace vod {

struct TVODRebuildResult {
  // One line per problem met while copying (a table or a row that could not be copied).
  std::string Log;
  // Where the old file was kept; empty when the log is empty and nothing was kept.
  std::string BackupFileName;
};

// The file must be open nowhere in this process. Raises "There is not enough free space on
// drive to perform required operation with the database file." (20303) when the folder cannot
// take a copy of the file.
TVODRebuildResult RebuildDatabase(const TVODDatabaseDataSettings& settings);

}  // namespace vod
