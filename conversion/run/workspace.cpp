#include "conversion/run/workspace.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/folder_lock.h"
#include "platform/temp_file.h"

namespace conversion::run {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "Cv5";
constexpr std::string_view kNote = "nom-de-passage";

// Names mkdtemp gives from "Cv5XXXXXX".
bool is_workspace_name(std::string_view name) {
  if (name.size() != kPrefix.size() + 6 || !name.starts_with(kPrefix)) return false;
  for (const char c : name.substr(kPrefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string note_text(const PassingName& name) {
  return std::to_string(name.device) + ' ' + std::to_string(name.new_file) + ' ' +
         std::to_string(name.previous) + '\n' + name.path.string();
}

// The note's numbers and name; false when it holds no note this class wrote.
bool read_note(const fs::path& note, PassingName& name) {
  std::error_code ec;
  platform::File file =
      platform::File::open(note, platform::FileAccess::read_only, platform::FileShare::deny_none, ec);
  char text[8192];
  std::size_t size = 0;
  if (ec || file.read_at(0, text, sizeof text, size) || size == sizeof text) return false;
  const char* at = text;
  const char* const end = text + size;
  const auto number = [&](std::uint64_t& out, char after) {
    const auto [next, error] = std::from_chars(at, end, out);
    if (error != std::errc() || next == end || *next != after) return false;
    at = next + 1;
    return true;
  };
  if (!number(name.device, ' ') || !number(name.new_file, ' ') || !number(name.previous, '\n') ||
      at == end)
    return false;
  name.path = std::string(at, end);
  return name.path.is_absolute();
}

// Removes the passing name a dead run's note names, when it still leads to one of its files.
void remove_passing_name(const fs::path& note) {
  PassingName name;
  if (!read_note(note, name)) return;
  struct stat st {};
  if (::lstat(name.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != name.device)
    return;
  if (st.st_ino == name.new_file || (name.previous != 0 && st.st_ino == name.previous)) {
    ::unlink(name.path.c_str());
  }
}

}  // namespace

Workspace::Workspace(const fs::path& parent) {
  RemoveLeftovers(parent);
  // A run cleaning up may take a folder between its making and its locking (it is then gone):
  // another one is made.
  for (int attempt = 0;; ++attempt) {
    // mkdtemp makes the folder with mode 0700 under a name nobody could guess or hold before.
    std::string pattern = (parent / (std::string(kPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), pattern);
    }
    auto owner = std::make_unique<platform::FolderLock>(pattern);
    const std::error_code ec = owner->Error();
    if (!ec && (!owner->Held() || owner->Names(pattern))) {
      folder_ = pattern;
      owner_ = std::move(owner);
      return;
    }
    if (attempt == 9 || (ec && ec != std::errc::no_such_file_or_directory)) {
      throw std::system_error(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory),
                              pattern);
    }
  }
}

Workspace::~Workspace() {
  std::error_code ec;
  fs::remove_all(folder_, ec);  // nothing more can be done about a folder that stays
  // The lock goes last (with owner_), once the folder is gone.
}

fs::path Workspace::NewFile(std::string_view prefix) const {
  return platform::create_temp_file(prefix, folder_);
}

fs::path Workspace::PrivateCopy(const fs::path& original) const {
  // A folder of its own, so that no name of the old dossier can meet the working file's.
  const fs::path folder = folder_ / "ancien";
  fs::create_directory(folder);
  const fs::path copy = folder / original.filename();
  bool reading = false;
  if (const std::error_code ec = platform::copy_file(original, copy, &reading)) {
    if (reading) throw OriginalUnreadable(ec, original.string());
    throw fs::filesystem_error("copie du dossier", original, copy, ec);
  }
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  return copy;
}

std::error_code Workspace::NotePassingName(const PassingName& name) const {
  std::error_code ec;
  platform::File note = platform::File::create_always(folder_ / kNote, ec);
  if (ec) return ec;
  const std::string text = note_text(name);
  if ((ec = note.write_at(0, text.data(), text.size()))) return ec;
  return note.close();
}

int Workspace::RemoveLeftovers(const fs::path& parent) {
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_workspace_name(it->path().filename().string())) candidates.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& folder : candidates) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    // Held by us only when its owner is dead; a run making it right now finds it gone.
    const platform::FolderLock lock(folder, 1);
    if (!lock.Held() || !lock.Names(folder)) continue;
    remove_passing_name(folder / kNote);
    std::error_code failed;
    fs::remove_all(folder, failed);
    removed += failed ? 0 : 1;
  }
  return removed;
}

}  // namespace conversion::run
