#include "conversion/run/workspace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/temp_file.h"

namespace conversion::run {

namespace fs = std::filesystem;

namespace {

// A file descriptor closed on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Copies a regular file into a new file that only the owner may read and write. Anything else
// is refused before a byte is read (a FIFO would hold the run, a device never end), and holes
// stay holes: a huge sparse file costs neither the time nor the space of its size.
void copy_regular_file(const fs::path& from, const fs::path& to) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const Descriptor in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) fail("ouverture", from);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) fail("état", from);
  if (S_ISDIR(st.st_mode)) fail("répertoire", from, EISDIR);
  if (!S_ISREG(st.st_mode)) fail("pas un fichier ordinaire", from, EINVAL);
  const Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) fail("création", to);

  std::vector<char> buffer(1 << 20);
  off_t at = 0;
  while (at < st.st_size) {
    off_t data = ::lseek(in.get(), at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;                // no hole information here: copy everything
    off_t end = ::lseek(in.get(), data, SEEK_HOLE);
    if (end < 0 || end > st.st_size) end = st.st_size;
    for (at = data; at < end;) {
      const ssize_t got =
          ::pread(in.get(), buffer.data(),
                  static_cast<size_t>(std::min<off_t>(end - at, buffer.size())), at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail("lecture", from);
      if (got == 0) fail("lecture", from, EIO);  // shrunk under us
      for (ssize_t put = 0; put < got;) {
        const ssize_t n =
            ::pwrite(out.get(), buffer.data() + put, static_cast<size_t>(got - put), at + put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("écriture", to);
        put += n;
      }
      at += got;
    }
  }
  if (::ftruncate(out.get(), st.st_size) != 0) fail("taille", to);
}

}  // namespace

Workspace::Workspace(const fs::path& parent) {
  // mkdtemp makes the folder with mode 0700 under a name nobody could guess or hold before.
  std::string pattern = (parent / "Cv5XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), pattern);
  }
  folder_ = pattern;
}

Workspace::~Workspace() {
  std::error_code ec;
  fs::remove_all(folder_, ec);  // nothing more can be done about a folder that stays
}

fs::path Workspace::NewFile(std::string_view prefix) const {
  return platform::create_temp_file(prefix, folder_);
}

fs::path Workspace::PrivateCopy(const fs::path& original) const {
  // A folder of its own, so that no name of the old dossier can meet the working file's.
  const fs::path folder = folder_ / "ancien";
  fs::create_directory(folder);
  const fs::path copy = folder / original.filename();
  fs::remove(copy);  // a copy made before gives way
  copy_regular_file(original, copy);
  return copy;
}

}  // namespace conversion::run
