/*
 * Reads the version stamp out of an ELF file. FileBytes does bounds-checked positioned reads, and
 * Decoder reads fields in the file's byte order. ElfSections reads the ELF header, then section
 * headers, and finds a section by name through the section-name table. read_file_version checks
 * the stamp's tag and decodes four 16-bit numbers. load_header must succeed before section or
 * find, since they use the fields it fills; any failure returns a zeroed FileVersion.
 */
#include "platform/version_info.h"

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kStampSize = 16;
constexpr std::string_view kStampTag = "TVXFVER1";
// Section-name tables of real programs are a few kilobytes; a larger claim is damage.
constexpr std::uint64_t kMaxNameTable = 1u << 20;

// Positioned reads over the file, checked against its real size before anything is
// allocated from a size the file claims.
class FileBytes {
 public:
  explicit FileBytes(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    std::error_code ec;
    size_ = std::filesystem::file_size(path, ec);
    // With no known size the stream is closed, so ok() fails and reads are never checked against a
    // size_ of 0.
    if (ec) in_.close();
  }
  bool ok() const { return in_.is_open(); }
  bool read(std::uint64_t offset, void* out, std::uint64_t count) {
    // The check is written as count > size_ - offset so that a huge offset plus count cannot wrap
    // around.
    if (offset > size_ || count > size_ - offset) return false;
    // Clears the eof or fail flag left by an earlier short read; otherwise seekg and read would
    // fail.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::uint64_t>(in_.gcount()) == count;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// Little- or big-endian field decoding, as the file's header says.
struct Decoder {
  bool big_endian = false;
  // For bytes {0x34, 0x12} with width 2, little-endian gives 0x1234 and big-endian gives 0x3412.
  std::uint64_t get(const unsigned char* p, int width) const {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      const int shift = big_endian ? (width - 1 - i) * 8 : i * 8;
      v |= static_cast<std::uint64_t>(p[i]) << shift;
    }
    return v;
  }
};

struct SectionHeader {
  std::uint64_t name = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t link = 0;
};

class ElfSections {
 public:
  explicit ElfSections(FileBytes& file) : file_(file) {}

  bool load_header() {
    std::array<unsigned char, 64> h{};
    // Reading only 52 bytes first keeps a small 32-bit file from failing just because it has fewer
    // than 64 bytes.
    if (!file_.read(0, h.data(), 52)) return false;  // 52: the smaller (32-bit) header
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return false;
    // In the ELF standard, byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 is the data
    // encoding (1 for little-endian, 2 for big-endian).
    if (h[4] != 1 && h[4] != 2) return false;
    if (h[5] != 1 && h[5] != 2) return false;
    wide_ = h[4] == 2;
    dec_.big_endian = h[5] == 2;
    if (wide_) {
      if (!file_.read(0, h.data(), 64)) return false;
      shoff_ = dec_.get(&h[0x28], 8);
      shentsize_ = dec_.get(&h[0x3A], 2);
      shnum_ = dec_.get(&h[0x3C], 2);
      shstrndx_ = dec_.get(&h[0x3E], 2);
    } else {
      shoff_ = dec_.get(&h[0x20], 4);
      shentsize_ = dec_.get(&h[0x2E], 2);
      shnum_ = dec_.get(&h[0x30], 2);
      shstrndx_ = dec_.get(&h[0x32], 2);
    }
    // The minimum entry size means a whole header can be decoded from each entry, and it keeps the
    // division in section() from ever being by zero.
    if (shoff_ == 0 || shentsize_ < (wide_ ? 64u : 40u)) return false;
    // Extended numbering: the real count and name-table index live in section 0.
    if (shnum_ == 0 || shstrndx_ == 0xFFFF) {
      const auto first = section(0);
      if (!first) return false;
      // In extended numbering, section 0's size holds the section count and its link holds the
      // index of the name table.
      if (shnum_ == 0) shnum_ = first->size;
      if (shstrndx_ == 0xFFFF) shstrndx_ = first->link;
    }
    // Without this check, find could read the name table from past the last section.
    return shstrndx_ < shnum_;
  }

  std::optional<SectionHeader> section(std::uint64_t index) {
    // While shnum_ is still 0 during load_header, any index passes, so that section 0 can be read.
    if (index >= shnum_ && shnum_ != 0) return std::nullopt;
    // Rejects indexes whose shoff_ + index * shentsize_ would overflow 64 bits.
    if (index > (UINT64_MAX - shoff_) / shentsize_) return std::nullopt;
    std::array<unsigned char, 64> s{};
    const std::uint64_t at = shoff_ + index * shentsize_;
    if (!file_.read(at, s.data(), wide_ ? 64 : 40)) return std::nullopt;
    SectionHeader sh;
    sh.name = dec_.get(&s[0], 4);
    if (wide_) {
      sh.offset = dec_.get(&s[0x18], 8);
      sh.size = dec_.get(&s[0x20], 8);
      sh.link = dec_.get(&s[0x28], 4);
    } else {
      sh.offset = dec_.get(&s[0x10], 4);
      sh.size = dec_.get(&s[0x14], 4);
      sh.link = dec_.get(&s[0x18], 4);
    }
    return sh;
  }

  std::optional<SectionHeader> find(std::string_view wanted) {
    const auto names = section(shstrndx_);
    if (!names || names->size == 0 || names->size > kMaxNameTable) return std::nullopt;
    // The table is allocated only after its claimed size is capped; the read is then checked
    // against the file's real size.
    std::vector<char> table(names->size);
    if (!file_.read(names->offset, table.data(), table.size())) return std::nullopt;
    // Starts at 1, because section 0 is the null entry of the ELF standard.
    for (std::uint64_t i = 1; i < shnum_; ++i) {
      const auto sh = section(i);
      if (!sh) return std::nullopt;
      if (sh->name >= table.size()) continue;
      const char* name = table.data() + sh->name;
      const std::size_t room = table.size() - sh->name;
      // len < room requires a NUL terminator inside the table, so a name that runs off the end
      // never matches.
      const std::size_t len = strnlen(name, room);
      if (len < room && std::string_view(name, len) == wanted) return sh;
    }
    return std::nullopt;
  }

 private:
  FileBytes& file_;
  Decoder dec_;
  bool wide_ = false;
  std::uint64_t shoff_ = 0, shentsize_ = 0, shnum_ = 0, shstrndx_ = 0;
};

}  // namespace

FileVersion read_file_version(const std::filesystem::path& path) {
  FileBytes file(path);
  if (!file.ok()) return {};
  ElfSections elf(file);
  if (!elf.load_header()) return {};
  const auto stamp = elf.find(kFileVersionSection);
  // The stamp section must hold at least 16 bytes; any bytes after them are ignored.
  if (!stamp || stamp->size < kStampSize) return {};
  std::array<unsigned char, kStampSize> b{};
  if (!file.read(stamp->offset, b.data(), b.size())) return {};
  if (std::memcmp(b.data(), kStampTag.data(), kStampTag.size()) != 0) return {};
  // The stamp's numbers are little-endian whatever the file's own byte order.
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); };
  return {u16(8), u16(10), u16(12), u16(14)};
}

}  // namespace platform
