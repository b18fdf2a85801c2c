#include "conversion/run/publish.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/folder_lock.h"
#include "platform/random.h"
#include "platform/temp_file.h"

namespace conversion::run {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 20;

struct Digest {
  std::uint64_t size = 0;
  uLong crc = ::crc32(0L, Z_NULL, 0);
  bool operator==(const Digest&) const = default;
};

// The OS errors a user meets when publishing, said in French; others keep the system's text.
std::string reason(std::error_code ec) {
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) {
    return ec.message();
  }
  switch (ec.value()) {
    case ENOSPC:
      return "le disque est plein";
    case EDQUOT:
      return "le quota du disque est atteint";
    case EIO:
      return "erreur d'entrée-sortie sur le disque";
    case EROFS:
      return "le disque est en lecture seule";
    case EACCES:
    case EPERM:
      return "accès refusé";
    case EBUSY:
      return "le fichier ou le répertoire est occupé par un autre programme";
    default:
      return ec.message();
  }
}

class PublishError : public std::runtime_error {
 public:
  PublishError(const std::string& what, std::error_code ec)
      : std::runtime_error(what + " : " + reason(ec)) {}
  explicit PublishError(const std::string& what) : std::runtime_error(what) {}
};

// The target is no longer the file the run started from.
class TargetChanged : public PublishError {
 public:
  using PublishError::PublishError;
};

void check(std::error_code ec, const std::string& what) {
  if (ec) throw PublishError(what, ec);
}

// Reads the whole file, handing each chunk to `sink`.
template <typename Sink>
Digest read_all(platform::File& file, const fs::path& path, Sink&& sink) {
  Digest digest;
  std::vector<unsigned char> buffer(kChunk);
  for (;;) {
    std::size_t done = 0;
    check(file.read_at(digest.size, buffer.data(), buffer.size(), done),
          "lecture de " + path.string());
    if (done == 0) break;
    digest.crc = ::crc32(digest.crc, buffer.data(), static_cast<uInt>(done));
    sink(digest.size, buffer.data(), done);
    digest.size += done;
    if (done < buffer.size()) break;
  }
  return digest;
}

// The mode the published file gets: the previous file's, else what a new file gets here.
mode_t published_mode(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Removes the file a name leads to when the guard ends, unless released.
class RemoveGuard {
 public:
  ~RemoveGuard() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);  // a file that cannot be removed is left for the user to see
  }
  void Arm(fs::path path) { path_ = std::move(path); }
  void Release() { path_.clear(); }

 private:
  fs::path path_;
};

// The new file, open, and the name it has before the commit (none while it has none).
struct NewFile {
  platform::File file;
  fs::path name;
  RemoveGuard guard;  // removes `name` unless the commit took it
};

// Notes in the workspace that `name` is about to lead, or leads, to the new file.
void note_passing_name(platform::File& file, const fs::path& name,
                       const platform::FileStamp& previous, const Workspace& workspace) {
  struct stat st {};
  if (::fstat(file.native_handle(), &st) != 0) {
    check(std::error_code(errno, std::generic_category()), "examen de " + name.string());
  }
  check(workspace.NotePassingName({name, st.st_dev, st.st_ino, previous.inode}),
        "écriture dans " + workspace.Folder().string());
}

// Makes the new file in the target's folder: a file without a name where the file system can
// (a killed run then leaves nothing), else a uniquely named one, noted in the workspace.
void make_new_file(NewFile& fresh, const fs::path& folder, const platform::FileStamp& previous,
                   const Workspace& workspace, bool unnamed) {
  std::error_code ec = platform::unnamed_unsupported();
  if (unnamed) fresh.file = platform::File::create_unnamed(folder, ec);
  if (ec != platform::unnamed_unsupported()) {
    check(ec, "création d'un fichier dans " + folder.string());
    return;
  }
  try {
    fresh.name = fs::absolute(platform::create_temp_file("Cv5", folder));
  } catch (const std::system_error& e) {
    throw PublishError("création d'un fichier dans " + folder.string(), e.code());
  }
  fresh.guard.Arm(fresh.name);
  fresh.file = platform::File::open(fresh.name, platform::FileAccess::read_write,
                                    platform::FileShare::exclusive, ec);
  check(ec, "ouverture de " + fresh.name.string());
  note_passing_name(fresh.file, fresh.name, previous, workspace);
}

// What the new file is called in messages.
std::string display_name(const NewFile& fresh, const fs::path& folder) {
  return fresh.name.empty() ? "nouveau fichier dans " + folder.string() : fresh.name.string();
}

// Writes the working file's bytes to the new file, syncs it and reads it back.
void write_copy(const fs::path& working, platform::File& copy, const std::string& shown,
                const fs::path& target) {
  std::error_code ec;
  platform::File source = platform::File::open(working, platform::FileAccess::read_only,
                                               platform::FileShare::deny_write, ec);
  check(ec, "ouverture de " + working.string());

  const Digest written =
      read_all(source, working, [&](std::uint64_t at, const void* data, std::size_t size) {
        check(copy.write_at(at, data, size), "écriture de " + shown);
      });
  check(copy.flush(), "synchronisation de " + shown);
  if (::fchmod(copy.native_handle(), published_mode(target)) != 0) {
    check(std::error_code(errno, std::generic_category()), "droits de " + shown);
  }

  std::uint64_t size = 0;
  check(copy.size(size), "taille de " + shown);
  const Digest reread = read_all(copy, shown, [](std::uint64_t, const void*, std::size_t) {});
  if (size != written.size || !(reread == written)) {
    throw PublishError("la copie " + shown + " diffère du fichier de travail");
  }
  check(source.close(), "fermeture de " + working.string());
}

// Gives a new file without a name the passing name the swap needs, noted first.
void give_passing_name(NewFile& fresh, const fs::path& folder,
                       const platform::FileStamp& previous, const Workspace& workspace) {
  const fs::path where = fs::absolute(folder);
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name =
        where / fmt::format("Cv5{:X}.tmp", platform::random_below(0xFFFFF) + 1);
    note_passing_name(fresh.file, name, previous, workspace);
    ec = fresh.file.link(name);
    if (ec == std::errc::file_exists) continue;
    check(ec, "création de " + name.string());
    fresh.name = name;
    fresh.guard.Arm(name);
    return;
  }
  check(ec, "création d'un fichier dans " + folder.string());
}

// Gives the new file the target's name when the target is still `previous`. Returns once the
// folder holding the new name is synced; on failure the target is `previous` again. The new
// file's guard removes whatever its name leads to at the end: the new bytes after a failure,
// the previous file after a swap.
void commit(NewFile& fresh, const fs::path& target, const fs::path& folder,
            const platform::FileStamp& previous, const Workspace& workspace) {
  // Two runs publishing at one target: the look at the target and the rename happen under this
  // lock, so the second run sees the first one's result and stops.
  const platform::FolderLock lock(folder);
  check(lock.Error(), "verrouillage de " + folder.string());
  const auto changed = [&] {
    return TargetChanged("le fichier " + target.string() +
                         (previous.exists ? " a été modifié ou remplacé" : " a été créé") +
                         " par un autre programme pendant la conversion");
  };
  platform::FileStamp now;
  check(platform::file_stamp(target, now), "examen de " + target.string());
  if (now != previous) throw changed();

  if (!previous.exists) {
    // Programs that take no part in the lock are still kept from being overwritten.
    std::error_code taken;
    if (fresh.name.empty()) {
      taken = fresh.file.link(target);
    } else {
      (void)fresh.file.close();  // synced; a named file is renamed only once closed
      taken = platform::rename_file(fresh.name, target);
    }
    if (taken == std::errc::file_exists) throw changed();
    check(taken, "renommage en " + target.string());
    fresh.guard.Release();  // the name is free again: it is not ours any more
    if (const std::error_code ec = platform::sync_folder(folder)) {
      // Nobody can rely on a name whose entry may not be on the disk: take it back.
      std::error_code ignored;
      fs::remove(target, ignored);
      check(ec, "synchronisation de " + folder.string());
    }
    return;
  }

  if (fresh.name.empty()) give_passing_name(fresh, folder, previous, workspace);
  (void)fresh.file.close();
  std::error_code ec = platform::exchange_files(fresh.name, target);
  if (ec == platform::exchange_unsupported()) {
    // The file system cannot swap names: the rename alone is the commit. The new file is whole
    // and synced; a failing folder sync could at worst bring the previous file back after a
    // crash, whole.
    check(platform::replace_file(fresh.name, target), "renommage en " + target.string());
    fresh.guard.Release();
    (void)platform::sync_folder(folder);
    return;
  }
  check(ec, "renommage en " + target.string());
  // The passing name now leads to the previous file: removed on success, swapped back on failure.
  if ((ec = platform::sync_folder(folder))) {
    if (platform::exchange_files(fresh.name, target)) {
      fresh.guard.Release();
      throw PublishError("le fichier " + target.string() +
                         " n'a pas pu être remis dans son état précédent, qui est conservé sous " +
                         fresh.name.string());
    }
    check(ec, "synchronisation de " + folder.string());
  }
}

void publish(const fs::path& working, const fs::path& target,
             const platform::FileStamp& previous, const Workspace& workspace, bool unnamed) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  NewFile fresh;
  make_new_file(fresh, folder, previous, workspace, unnamed);
  write_copy(working, fresh.file, display_name(fresh, folder), target);
  commit(fresh, target, folder, previous, workspace);
}

}  // namespace

PublishResult publish_file(const fs::path& working, const fs::path& target,
                           const platform::FileStamp& previous, const Workspace& workspace,
                           bool unnamed) {
  try {
    publish(working, target, previous, workspace, unnamed);
    return {true, false, {}};
  } catch (const TargetChanged& e) {
    return {false, true, e.what()};
  } catch (const std::exception& e) {
    return {false, false, e.what()};
  }
}

}  // namespace conversion::run
