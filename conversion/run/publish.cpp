#include "conversion/run/publish.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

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

class PublishError : public std::runtime_error {
 public:
  PublishError(const std::string& what, std::error_code ec)
      : std::runtime_error(what + ": " + ec.message()) {}
  explicit PublishError(const std::string& what) : std::runtime_error(what) {}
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

// Removes the new file unless it was renamed onto the target.
class NewFileGuard {
 public:
  explicit NewFileGuard(fs::path path) : path_(std::move(path)) {}
  ~NewFileGuard() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);  // a file that cannot be removed is left for the user to see
  }
  void Release() { path_.clear(); }
  NewFileGuard(const NewFileGuard&) = delete;
  NewFileGuard& operator=(const NewFileGuard&) = delete;

 private:
  fs::path path_;
};

void publish(const fs::path& working, const fs::path& target,
             const std::shared_ptr<platform::FileFaults>& faults) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  platform::File source = platform::File::open(working, platform::FileAccess::read_only,
                                               platform::FileShare::deny_write, ec);
  check(ec, "ouverture de " + working.string());

  fs::path fresh;
  try {
    fresh = platform::create_temp_file("Cv5", folder);
  } catch (const std::system_error& e) {
    throw PublishError(e.what());
  }
  NewFileGuard guard(fresh);
  platform::File copy = platform::File::open(fresh, platform::FileAccess::read_write,
                                             platform::FileShare::exclusive, ec);
  check(ec, "ouverture de " + fresh.string());
  copy.set_faults(faults);

  const Digest written =
      read_all(source, working, [&](std::uint64_t at, const void* data, std::size_t size) {
        check(copy.write_at(at, data, size), "écriture de " + fresh.string());
      });
  check(copy.flush(), "synchronisation de " + fresh.string());
  if (::fchmod(copy.native_handle(), published_mode(target)) != 0) {
    check(std::error_code(errno, std::generic_category()), "droits de " + fresh.string());
  }

  std::uint64_t size = 0;
  check(copy.size(size), "taille de " + fresh.string());
  const Digest reread = read_all(copy, fresh, [](std::uint64_t, const void*, std::size_t) {});
  if (size != written.size || !(reread == written)) {
    throw PublishError("la copie " + fresh.string() + " diffère du fichier de travail");
  }
  check(copy.close(), "fermeture de " + fresh.string());
  check(source.close(), "fermeture de " + working.string());

  check(platform::replace_file(fresh, target, faults.get()), "renommage en " + target.string());
  guard.Release();
  // The rename is the commit: the target now names the complete, synced new file. Should the
  // folder fail to sync, a crash could at worst bring back the previous name's file, whole.
  (void)platform::sync_folder(folder);
}

}  // namespace

PublishResult publish_file(const fs::path& working, const fs::path& target,
                           std::shared_ptr<platform::FileFaults> faults) {
  try {
    publish(working, target, faults);
    return {true, {}};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

}  // namespace conversion::run
