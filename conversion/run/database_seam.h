// The run's one road to the database engine: opening the old dossier and the working copy of
// the template as the two named databases the steps address ("dbnSource", "dbnDestination"),
// and flushing and closing them. The engine's database component fills it; the driver's tests
// fill it with plain files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run/run_view.h"

namespace conversion::run {

inline constexpr std::string_view kSourceDatabase = "dbnSource";
inline constexpr std::string_view kDestinationDatabase = "dbnDestination";

// One open database; destroying it without Close closes it quietly.
class OpenDatabase {
 public:
  virtual ~OpenDatabase() = default;
  // Whether the file could only be opened for reading.
  virtual bool ReadOnly() const = 0;
  virtual void FlushBuffers() = 0;
  virtual void Close() = 0;
};

class DatabaseOpener {
 public:
  virtual ~DatabaseOpener() = default;
  // Opens `file` under `database_name`; the engine's repair question goes to `view`. Raises
  // the engine's error when the file cannot be opened.
  virtual std::unique_ptr<OpenDatabase> Open(std::string_view database_name,
                                             const std::filesystem::path& file, RunView& view) = 0;
  // The structural check of a closed file (maps, pages, trees, records, blobs): its problems,
  // none when sound. The run publishes nothing that has one.
  virtual std::vector<std::string> Check(const std::filesystem::path& file);
};

}  // namespace conversion::run
