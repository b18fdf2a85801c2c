// Helpers of the tools' tests: a temporary folder, the programs of the build, raw edits of a
// database file, and the schema a database file really holds.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/dossier_schema.h"
#include "engine/table/constraint_def.h"
#include "platform/codepage.h"
#include "tools/lib/database_reader.h"

namespace tools_test {

// A per-process scratch folder under the system temporary directory, emptied when it is made and
// removed with all its contents when it goes out of scope.
class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    // The process id keeps two test processes from sharing a folder; for example, pid 4242 and
    // name "io_faults" give <tmp>/tools_test_4242_io_faults.
    path_ = std::filesystem::temp_directory_path() /
            ("tools_test_" + std::to_string(::getpid()) + "_" + name);
    // A folder left by an earlier process with the same pid is cleared, so each test starts from
    // an empty folder.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload is used so that a failed removal cannot throw out of a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // Only builds the path; nothing is created on disk.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string Program(const std::string& name) {
  // TVX_BINARY_DIR must be defined at compile time; for example, "tvx2tvd" becomes
  // <build>/bin/tvx2tvd.
  return std::string(TVX_BINARY_DIR) + "/bin/" + name;
}

// Runs a command line, its output going to a file; answers its exit status.
inline int RunProgram(const std::string& command, const std::string& output = "/dev/null") {
  // The command goes through the shell, and the output path is appended as it is, so callers quote
  // the parts of the command themselves.
  const int status = std::system((command + " >" + output + " 2>&1").c_str());
  // A run that did not exit normally, such as one killed by a signal, answers -1 instead of an
  // exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector, because the stream fails before yielding
  // any byte.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites bytes of a file in place.
inline void Patch(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
  // Opening with in|out needs the file to exist, and it neither creates nor truncates it, so the
  // bytes around the patch and the size are kept.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Being an ASSERT inside a void helper, a failure returns from Patch only; the calling test goes
  // on unless it checks HasFatalFailure.
  ASSERT_TRUE(file.good());
}

inline std::vector<uint8_t> Peek(const std::string& path, int64_t offset, size_t count) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(offset);
  // The bytes start at zero, so a read past the end of the file leaves the missing tail as zeros.
  std::vector<uint8_t> bytes(count);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return bytes;
}

// The declared schema a database file holds, as the tables were really created.
inline conversion::SchemaDecl SchemaOfFile(const std::string& path) {
  tools::DatabaseReader db(path);
  conversion::SchemaDecl schema;
  for (const auto& item : db.Tables()) {
    auto table = db.OpenTable(item);
    // Names are converted from the ANSI code page to UTF-8 so that they compare with the names of
    // the declared schema.
    conversion::TableDecl decl{platform::ansi_to_utf8(item.TableName), {}, {}};
    for (int i = 0; i < table->Fields().GetCount(); ++i) {
      const vod::TVODFieldDef& f = *table->Fields().GetFieldDef(i);
      conversion::FieldDecl field;
      field.name = platform::ansi_to_utf8(f.FName);
      field.type = vod::AdvancedTypeName(f.AdvancedFieldType());
      // A size is kept only for string and byte fields; all other types report 0, so their stored
      // size never enters a comparison.
      const bool sized = vod::IsStringType(f.BaseFieldType()) ||
                         f.BaseFieldType() == vod::bftBytes ||
                         f.BaseFieldType() == vod::bftVarBytes;
      field.size = sized ? f.FieldSize() : 0;
      // Compression settings are read only for blob fields; other fields keep the FieldDecl
      // defaults.
      if (vod::IsBlobType(f.BaseFieldType())) {
        field.compression = static_cast<conversion::BlobCompression>(f.FBLOBCompressionAlgorithm);
        field.compression_mode = f.FBLOBCompressionMode;
        field.block_size = f.FBLOBBlockSize;
      }
      // A null default leaves default_value as FieldDecl starts it.
      if (!f.DefaultValue().GetIsNull())
        field.default_value = platform::ansi_to_utf8(f.DefaultValue().GetAsAnsiString());
      decl.fields.push_back(field);
    }
    for (int i = 0; i < table->Constraints().GetCount(); ++i) {
      const vod::TVODConstraintDef& c = *table->Constraints().GetConstraintDef(i);
      // Only not-null constraints are read, and they become the required flag of the field they
      // name; a constraint whose column matches no field sets nothing.
      if (c.ConstraintType() != vod::ctNotNull) continue;
      const auto& notNull = static_cast<const vod::TVODConstraintDefNotNull&>(c);
      for (auto& field : decl.fields)
        if (conversion::same_name(field.name, platform::ansi_to_utf8(notNull.FColumnName)))
          field.required = true;
    }
    for (int i = 0; i < table->Indexes().GetCount(); ++i) {
      const vod::TVODIndexDef& x = *table->Indexes().GetIndexDef(i);
      conversion::IndexDecl index{platform::ansi_to_utf8(x.FName), {}, x.FUnique, x.FPrimary};
      // Columns keep the index's order, along with their descending and case-insensitive flags.
      for (const auto& c : x.FIndexColumns)
        index.columns.push_back(
            {platform::ansi_to_utf8(c.FFieldName), c.FDescending, c.FCaseInsensitive});
      decl.indexes.push_back(index);
    }
    schema.tables.push_back(std::move(decl));
  }
  return schema;
}

}  // namespace tools_test
