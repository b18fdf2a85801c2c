/*
 * Tests reading a four-part file version from a stamp section of an ELF program. The test binary
 * stamps itself and reads /proc/self/exe. The other tests build small ELF files in memory with
 * make_elf, write them to a scratch folder and read them back. A file that is missing, not ELF,
 * truncated, or whose section table points outside the file must give an all-zero version.
 */
#include "platform/version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/random.h"

namespace fs = std::filesystem;
using platform::FileVersion;
using platform::read_file_version;

// This test program carries a stamp of its own, so reading itself checks the whole road from
// the compiler's section to the reader.
TVX_FILE_VERSION_STAMP(3, 40, 500, 6000);

namespace {

// A minimal ELF file: a null section, the section-name table and, optionally, a stamp.
struct ElfDecl {
  // wide selects 64-bit ELF and big_endian sets the byte order of header and table fields; the
  // stamp bytes are copied as given either way.
  bool wide = true;
  bool big_endian = false;
  std::string stamp_name = ".tvx_fileversion";
  std::vector<unsigned char> stamp = {'T', 'V', 'X', 'F', 'V', 'E', 'R', '1',
                                      9,   0,   2,   0,   0,   0,   7,   1};
};

class Bytes {
 public:
  explicit Bytes(bool big) : big_(big) {}
  // Appends v as width bytes, lowest first unless the file is big-endian.
  void put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = big_ ? (width - 1 - i) * 8 : i * 8;
      data.push_back(static_cast<unsigned char>(v >> shift));
    }
  }
  // Overwrites width bytes at an offset already inside data, used to fill header fields once the
  // layout is known.
  void set(std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = big_ ? (width - 1 - i) * 8 : i * 8;
      data[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> shift);
    }
  }
  std::vector<unsigned char> data;

 private:
  bool big_;
};

std::vector<unsigned char> make_elf(const ElfDecl& decl) {
  const int word = decl.wide ? 8 : 4;
  const std::size_t header = decl.wide ? 64 : 52;
  const std::size_t entry = decl.wide ? 64 : 40;
  // The name table starts with the empty name at offset 0 and .shstrtab at offset 1; the stamp
  // section's name follows at offset 11.
  std::string names("\0.shstrtab\0", 11);
  const std::size_t stamp_name_at = names.size();
  names += decl.stamp_name;
  names.push_back('\0');

  Bytes b(decl.big_endian);
  b.data.assign(header, 0);
  const unsigned char ident[] = {0x7F,
                                 'E',
                                 'L',
                                 'F',
                                 static_cast<unsigned char>(decl.wide ? 2 : 1),
                                 static_cast<unsigned char>(decl.big_endian ? 2 : 1),
                                 1};
  // ELF identification: magic, class (2 for 64-bit, 1 for 32-bit), data encoding (2 big, 1 little)
  // and version 1. The rest of the header stays zero until the section fields are set below.
  std::memcpy(b.data.data(), ident, sizeof ident);
  const std::size_t names_at = b.data.size();
  b.data.insert(b.data.end(), names.begin(), names.end());
  const std::size_t stamp_at = b.data.size();
  b.data.insert(b.data.end(), decl.stamp.begin(), decl.stamp.end());
  // The layout is header, name table, stamp, then the section table, so the table's offset is the
  // size written so far.
  const std::size_t shoff = b.data.size();

  auto section = [&](std::uint64_t name, std::uint64_t offset, std::uint64_t size) {
    const std::size_t start = b.data.size();
    b.put(name, 4);
    b.put(1, 4);     // type
    b.put(0, word);  // flags
    b.put(0, word);  // address
    b.put(offset, word);
    b.put(size, word);
    b.put(0, 4);     // link
    b.put(0, 4);     // info
    b.put(1, word);  // alignment
    b.put(0, word);  // entry size
    // Each entry must come to exactly 64 or 40 bytes, the ELF section header size for its class.
    EXPECT_EQ(b.data.size() - start, entry);
  };
  section(0, 0, 0);
  section(1, names_at, names.size());
  section(stamp_name_at, stamp_at, decl.stamp.size());

  // Fills in the section table offset, the entry size, an entry count of 3 and index 1 for the
  // name table, at the standard ELF header offsets of each class.
  if (decl.wide) {
    b.set(0x28, shoff, 8);
    b.set(0x3A, entry, 2);
    b.set(0x3C, 3, 2);
    b.set(0x3E, 1, 2);
  } else {
    b.set(0x20, shoff, 4);
    b.set(0x2E, entry, 2);
    b.set(0x30, 3, 2);
    b.set(0x32, 1, 2);
  }
  return b.data;
}

class VersionInfo : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() /
                 ("tvx-version-" + std::to_string(platform::random_below(1u << 30)));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  FileVersion read_bytes(const std::vector<unsigned char>& bytes) {
    const auto file = dir / "program";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return read_file_version(file);
  }
};

}  // namespace

TEST_F(VersionInfo, ReadsTheStampOfThisProgram) {
  EXPECT_EQ(read_file_version("/proc/self/exe"), (FileVersion{3, 40, 500, 6000}));
}

TEST_F(VersionInfo, ReadsStampsOfEveryElfClassAndByteOrder) {
  for (bool wide : {true, false}) {
    for (bool big : {false, true}) {
      ElfDecl decl;
      decl.wide = wide;
      decl.big_endian = big;
      // The same stamp bytes must give {9, 2, 0, 263} in every class and byte order, so the stamp
      // is not read in the file's byte order.
      EXPECT_EQ(read_bytes(make_elf(decl)), (FileVersion{9, 2, 0, 263}))
          << "wide " << wide << " big " << big;
    }
  }
}

TEST_F(VersionInfo, FilesWithoutAWellFormedStampGiveZeros) {
  const FileVersion zero{};
  EXPECT_EQ(read_file_version(dir / "missing"), zero);
  EXPECT_EQ(read_file_version(dir), zero);
  EXPECT_EQ(read_bytes({'#', '!', '/', 'b', 'i', 'n'}), zero);
  EXPECT_EQ(read_bytes({}), zero);

  ElfDecl other_name;
  // A section name one character short, a different last tag character and a stamp one byte short
  // each give zeros.
  other_name.stamp_name = ".tvx_fileversio";
  EXPECT_EQ(read_bytes(make_elf(other_name)), zero);
  ElfDecl wrong_tag;
  wrong_tag.stamp[7] = '2';
  EXPECT_EQ(read_bytes(make_elf(wrong_tag)), zero);
  ElfDecl short_stamp;
  short_stamp.stamp.resize(15);
  EXPECT_EQ(read_bytes(make_elf(short_stamp)), zero);

  // Every truncation of a good file, and damaged offsets, counts and indexes.
  const auto good = make_elf(ElfDecl{});
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_EQ(read_bytes(std::vector<unsigned char>(good.begin(), good.begin() + n)), zero)
        << "truncated to " << n;
  }
  struct Damage {
    std::size_t at;
    std::vector<unsigned char> bytes;
    const char* what;
  };
  // The good file is 64-bit little-endian with three 64-byte entries at its end. shoff + 64 is the
  // name table's entry and shoff + 128 the stamp's; within an entry, 0x18 is the offset field and
  // 0x20 the size field.
  const std::size_t shoff = good.size() - 3 * 64;
  const Damage damages[] = {
      {0x28, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "section table far away"},
      {0x3A, {8, 0}, "section entries too small"},
      {0x3E, {3, 0}, "name table index past the count"},
      {0x3C, {0, 0}, "extended count read from a null section"},
      {shoff + 64 + 0x20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "huge name table"},
      {shoff + 128, {0xFF, 0xFF, 0, 0}, "stamp name past the table"},
      {shoff + 128 + 0x18, {0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, "stamp past the end"},
  };
  for (const auto& d : damages) {
    auto bad = good;
    std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(d.at));
    EXPECT_EQ(read_bytes(bad), zero) << d.what;
  }
}
