// Bad inputs through tvx2tvd, one table: files that are not dossiers or not whole ones, things
// that are not files, and target folders that cannot take the result. Each gets its French
// message and exit status, publishes nothing, leaves no workspace behind and changes nothing of
// the user's folder (every name, size, mode, time and byte compared).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "conversion/dossier_schema.h"
#include "engine/storage/database_header.h"
#include "tests/tools/tools_test_support.h"
#include "tools/lib/database_check.h"
#include "tools/lib/database_writer.h"
#include "tools/lib/dossier_sample.h"

namespace {

namespace fs = std::filesystem;
using tools_test::Program;
using tools_test::ReadBytes;
using tools_test::RunProgram;

// Single quotes keep paths with spaces as one shell word.
std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

// Everything of a folder tree that a run could have changed: names, modes, sizes, allocated
// blocks, times, and the bytes of every file but the huge sparse one.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // lstat describes a link itself and not its target, so a link that is replaced or repointed
    // shows as changed.
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_blocks) + " " + std::to_string(st.st_mtim.tv_sec) +
                        "." + std::to_string(st.st_mtim.tv_nsec);
    // Files of 64 MiB or more, and files the owner cannot read, count by their metadata only; this
    // covers the 1 TiB sparse file and the file with no permissions, which would otherwise be read
    // whole or fail to read.
    if (S_ISREG(st.st_mode) && st.st_size < (64 << 20) && (st.st_mode & S_IRUSR)) {
      const std::vector<char> bytes = ReadBytes(entry.path().string());
      state.append(bytes.begin(), bytes.end());
    }
    // Keys are relative to the root, so two snapshots of the same folder compare name by name.
    seen[fs::relative(entry.path(), root).string()] = std::move(state);
  }
  return seen;
}

// Names whose state differs between two snapshots, or that only one of them has.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, state] : before) {
    // Names come in two passes: first those of `before` that vanished or differ, then those that
    // only `after` has.
    if (auto it = after.find(name); it == after.end() || it->second != state) names.push_back(name);
  }
  for (const auto& [name, state] : after) {
    if (!before.count(name)) names.push_back(name);
  }
  return names;
}

void write_bytes(const fs::path& path, const std::vector<char>& bytes) {
  // An empty vector gives a file of zero bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small dossier written with `change` made to the old schema first; rows lose what it removed.
void write_dossier(const fs::path& path,
                   const std::function<void(conversion::SchemaDecl&)>& change) {
  conversion::SchemaDecl schema = conversion::old_dossier_schema();
  change(schema);
  tools::DatabaseWriter writer(path.string());
  // Tables are created from the changed schema, so a removed table, field or index never exists in
  // the file.
  for (const conversion::TableDecl& table : schema.tables) writer.create_table(table);
  tools::SampleOptions options;
  options.operations = 40;
  std::string current;
  std::unique_ptr<tools::TableInserter> inserter;
  // The sample generator calls back once per row; rows of tables the schema lost are dropped, and
  // an inserter is closed and a new one opened whenever the table name changes.
  tools::generate_sample(options, [&](const std::string& name, const tools::Json& row) {
    if (schema.table(name) == nullptr) return;
    if (name != current) {
      if (inserter) inserter->close();
      inserter = writer.open_table(name);
      current = name;
    }
    tools::Json kept = tools::Json::object();
    for (const auto& [field, value] : row.items()) {
      // Only the fields still declared are kept, so a removed field is never inserted.
      if (schema.field(name, field) != nullptr) kept[field] = value;
    }
    inserter->insert(kept);
  });
  if (inserter) inserter->close();
}

template <typename Items>
void erase_named(Items& items, std::string_view name) {
  // Every item whose name matches under same_name is removed, not just the first.
  std::erase_if(items, [&](const auto& item) { return conversion::same_name(item.name, name); });
}

conversion::TableDecl& table_of(conversion::SchemaDecl& schema, std::string_view name) {
  // The table must exist: the result of find_if is dereferenced without checking it against end.
  return *std::find_if(schema.tables.begin(), schema.tables.end(),
                       [&](const auto& t) { return conversion::same_name(t.name, name); });
}

struct Folders {
  fs::path user;   // the user's folder: the old dossier and the previous result
  fs::path valid;  // a sound small dossier, outside the user's folder
  fs::path old() const { return user / "Comptes.tvx"; }
  fs::path target() const { return user / "Comptes.tvd"; }
};

// Puts the old dossier in place; answers the target to ask for.
using Maker = std::function<fs::path(const Folders&)>;

struct BadInput {
  // skip_as_root holds the reason a row cannot hold when running as root; options is appended as
  // it stands to the command line, so it starts with a space.
  BadInput(const char* name, Maker make, int status, std::vector<const char*> says,
           const char* skip_as_root = nullptr, std::string options = {})
      : name(name),
        make(std::move(make)),
        status(status),
        says(std::move(says)),
        skip_as_root(skip_as_root),
        options(std::move(options)) {}

  const char* name;
  Maker make;
  int status;
  std::vector<const char*> says;  // each appears in the output
  const char* skip_as_root;
  std::string options;
  // Only the run that converts replaces the target.
  bool Publishes() const { return status == 0; }
};

fs::path copy_of_valid(const Folders& f) {
  // copy_file throws if the old dossier already exists; each row gets a fresh folder, so it never
  // does.
  fs::copy_file(f.valid, f.old());
  return f.target();
}

// The valid dossier cut to the size `size` answers for its header and its whole size.
Maker truncated(std::function<long long(const vod::TVODDBHeader&, long long whole)> size) {
  return [size](const Folders& f) {
    copy_of_valid(f);
    const auto whole = static_cast<long long>(fs::file_size(f.old()));
    // Only the first kSize bytes are decoded, which is enough for the page size and page counts
    // that the size callback uses.
    const auto header = vod::TVODDBHeader::Decode(
        tools_test::Peek(f.old().string(), 0, vod::TVODDBHeader::kSize).data());
    fs::resize_file(f.old(), static_cast<std::uintmax_t>(size(header, whole)));
    return f.target();
  };
}

Maker truncated(long long size) {
  return truncated([size](const vod::TVODDBHeader&, long long) { return size; });
}

// Where page `page` starts in the file.
long long page_start(const vod::TVODDBHeader& header, long long whole, long long page) {
  // Everything that comes before page 0 counts as the prologue; for example, 10 pages of 4096
  // bytes in a file of 41472 bytes leave a prologue of 512, so page 3 starts at 512 + 3 × 4096 =
  // 12800.
  const long long prologue = whole - static_cast<long long>(header.TotalPageCount) * header.PageSize;
  return prologue + page * header.PageSize;
}

Maker header_byte(int offset, uint8_t value) {
  return [offset, value](const Folders& f) {
    copy_of_valid(f);
    tools_test::Patch(f.old().string(), offset, {value});
    return f.target();
  };
}

// Not closed cleanly, and the header of its last record page destroyed: the repair on the
// private copy leaves that page's rows out.
Maker repair_losing_rows() {
  return [](const Folders& f) {
    copy_of_valid(f);
    const vod::TVODDBHeader header = vod::TVODDBHeader::Decode(
        tools_test::Peek(f.old().string(), 0, vod::TVODDBHeader::kSize).data());
    const long long whole = static_cast<long long>(fs::file_size(f.old()));
    constexpr uint16_t kRecordPage = 10;
    // The scan goes down from the last used page and stops at page 1; the first page whose two
    // bytes at offset 8 are kRecordPage and 0 has its start overwritten, and only that page.
    for (long long page = header.LastUsedPageNo; page > 0; --page) {
      const long long at = page_start(header, whole, page);
      const std::vector<uint8_t> type = tools_test::Peek(f.old().string(), at + 8, 2);
      if (type[0] != kRecordPage || type[1] != 0) continue;
      tools_test::Patch(f.old().string(), at, std::vector<uint8_t>(40, 0xEE));
      break;
    }
    // The dossier is marked as not closed cleanly even when no record page was found, so the run
    // always goes through the repair.
    tools_test::Patch(f.old().string(), vod::TVODDBHeader::kWriteChangesStateOffset,
                      {vod::kChangesWriting});
    return f.target();
  };
}

Maker dossier_without(std::function<void(conversion::SchemaDecl&)> change) {
  return [change](const Folders& f) {
    write_dossier(f.old(), change);
    return f.target();
  };
}

// These are the exit statuses expected from tvx2tvd: refused input, failed run, bad usage, and
// converted.
constexpr int kRefused = 3, kFailed = 1, kUsage = 2, kConverted = 0;
constexpr const char* kUnreadable = "Impossible de lire le dossier Tallvik Express";
constexpr const char* kDamaged = "est endommagé";

TEST(Tvx2tvdBadInputs, EachIsRefusedWithItsMessageAndNothingOfTheUsersChanges) {
  tools_test::TempDir dir("tvx2tvd_bad_inputs");
  const fs::path valid = dir.File("valide.tvx");
  // A fixed seed makes the same sound dossier every time; its conversion becomes the previous
  // result that each row places at the target.
  ASSERT_EQ(RunProgram(Program("tvx-sample") + " " + quoted(valid.string()) +
                       " --seed 5 --operations 40"),
            0);
  const fs::path previous = dir.File("precedent.tvd");
  ASSERT_EQ(RunProgram(Program("tvx2tvd") + " " + quoted(valid.string()) + " " +
                       quoted(previous.string())),
            0);

  const std::vector<BadInput> rows = {
      {"empty",
       [](const Folders& f) {
         write_bytes(f.old(), {});
         return f.target();
       },
       kRefused,
       {kUnreadable}},
      {"truncated in the prologue", truncated(100), kRefused, {kUnreadable}},
      {"truncated after the first pages", truncated(3 * 4096), kRefused, {kUnreadable}},
      {"truncated in the middle",
       truncated([](const vod::TVODDBHeader&, long long whole) { return whole / 2; }),
       kRefused,
       {kUnreadable}},
      // The engine reads past the end as zeros: this one converted with a memo turned empty.
      {"cut a few bytes into its last used page",
       truncated([](const vod::TVODDBHeader& h, long long whole) {
         // The cut falls 20 bytes into the last used page, so that page is only partly in the
         // file.
         return page_start(h, whole, h.LastUsedPageNo) + 20;
       }),
       kRefused,
       {kUnreadable, kDamaged}},
      {"its last, free, page cut off",
       truncated([](const vod::TVODDBHeader& h, long long whole) {
         // Checks that at least one free page follows the last used one; otherwise cutting a page
         // would remove data and this row would test something else.
         EXPECT_LT(h.LastUsedPageNo + 1, h.TotalPageCount) << "the last page is in use";
         return whole - h.PageSize;
       }),
       kRefused,
       {kUnreadable, kDamaged}},
      {"random bytes",
       [](const Folders& f) {
         // A fixed seed gives the same 256 KiB of bytes in every run.
         std::mt19937 random(23);
         std::vector<char> bytes(256 * 1024);
         for (char& b : bytes) b = static_cast<char>(random());
         write_bytes(f.old(), bytes);
         return f.target();
       },
       kRefused,
       {kUnreadable}},
      {"a database that is not a dossier",
       [](const Folders& f) {
         tools::DatabaseWriter writer(f.old().string());
         // A sound database holding one table that no dossier has.
         writer.create_table({"Recettes", {conversion::schema_fields::integer("Code")}, {}});
         return f.target();
       },
       kRefused,
       {kUnreadable}},
      {"the template, a dossier of the new product",
       [](const Folders& f) {
         // The template comes from the build's bin folder.
         fs::copy_file(Program("ConvTvx2Qztv.qzt"), f.old());
         return f.target();
       },
       kRefused,
       {"n'est pas dans la bonne version"}},
      {"a dossier without its tasks table",
       dossier_without([](conversion::SchemaDecl& s) { erase_named(s.tables, "Taches"); }),
       kRefused,
       {"il y manque la table Taches."}},
      {"a dossier whose operations lack a field",
       dossier_without([](conversion::SchemaDecl& s) {
         erase_named(table_of(s, "Operations").fields, "LibelleTiers");
       }),
       kRefused,
       {"il y manque le champ Operations.LibelleTiers."}},
      {"a dossier whose operations lack the index walked",
       dossier_without([](conversion::SchemaDecl& s) {
         erase_named(table_of(s, "Operations").indexes, "I_CompteDate");
       }),
       kRefused,
       {"il y manque l'index Operations.I_CompteDate."}},
      {"an encrypted database",
       header_byte(vod::TVODDBHeader::kEncryptedOffset, 1),
       kRefused,
       {kUnreadable}},
      {"a dossier of another version",
       [](const Folders& f) {
         // tvx-sample writes the dossier at version 540, which tvx2tvd refuses.
         EXPECT_EQ(RunProgram(Program("tvx-sample") + " " + quoted(f.old().string()) +
                              " --operations 10 --version 540"),
                   0);
         return f.target();
       },
       kRefused,
       {"Le dossier Tallvik Express n'est pas dans la bonne version"}},
      {"a dossier not closed cleanly, repaired on the private copy",
       header_byte(vod::TVODDBHeader::kWriteChangesStateOffset, vod::kChangesWriting),
       kConverted,
       {"Do you want to repair it? Oui (--repair)", "Traitement terminé."},
       nullptr,
       " --repair"},
      {"a dossier not closed cleanly whose repair loses rows, said before converting the rest",
       repair_losing_rows(),
       kConverted,
       {"Des données du dossier Tallvik Express n'ont pas pu être récupérées",
        "Votre dossier n'a pas été modifié.", "Table '", "Traitement terminé."},
       nullptr,
       " --repair"},
      {"a directory",
       [](const Folders& f) {
         fs::create_directory(f.old());
         return f.target();
       },
       kRefused,
       {kUnreadable}},
      {"a FIFO",
       [](const Folders& f) {
         // Opening a FIFO for reading waits for a writer, so without the timeout this row could
         // hang.
         EXPECT_EQ(::mkfifo(f.old().c_str(), 0600), 0);
         return f.target();
       },
       kRefused,
       {kUnreadable}},
      {"an unreadable file",
       [](const Folders& f) {
         copy_of_valid(f);
         // With no permissions the owner cannot read the file; the snapshot skips its bytes for
         // the same reason.
         fs::permissions(f.old(), fs::perms::none);
         return f.target();
       },
       kRefused,
       {kUnreadable},
       "root reads a file whatever its permissions"},
      BadInput{"a huge sparse file",
               [](const Folders& f) {
                 write_bytes(f.old(), {});
                 // The size is set to 1 TiB without writing data, so only a few blocks are
                 // allocated.
                 fs::resize_file(f.old(), 1ull << 40);
                 return f.target();
               },
               kRefused,
               {kUnreadable}},
      {"a target folder that does not exist",
       [](const Folders& f) {
         copy_of_valid(f);
         // The folder named as the target is never created, so the program answers a usage error.
         return f.user / "absent" / "Comptes.tvd";
       },
       kUsage,
       {"n'existe pas"}},
      {"a read-only target folder",
       [](const Folders& f) {
         copy_of_valid(f);
         // Root writes in a folder whatever its permissions: then a file system nobody writes.
         if (::geteuid() == 0) return fs::path("/proc/Comptes.tvd");
         fs::create_directory(f.user / "lecture");
         // The owner can list the folder but not create files in it.
         fs::permissions(f.user / "lecture", fs::perms::owner_read | fs::perms::owner_exec);
         return f.user / "lecture" / "Comptes.tvd";
       },
       kFailed,
       {"Impossible de créer le fichier de destination"}},
  };

  for (const BadInput& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows that cannot hold as root are reported and skipped, but the other rows still run.
    if (row.skip_as_root && ::geteuid() == 0) {
      std::printf("[ SKIPPED ROW ] %s: %s\n", row.name, row.skip_as_root);
      continue;
    }
    // Each row works in its own folder, named by its index among the rows; for example, the fourth
    // row uses <dir>/3.
    const fs::path root = dir.File(std::to_string(&row - rows.data()));
    const Folders folders{root / "user", valid};
    fs::create_directories(folders.user);
    fs::create_directories(root / "tmp");
    // The previous result sits at the target, so with --replace any change to it shows in the
    // snapshot.
    fs::copy_file(previous, folders.target());
    const fs::path target = row.make(folders);
    // The snapshot is taken after make, so the bad input itself is part of the state that must not
    // change.
    const auto before = snapshot(folders.user);

    const std::string log = (root / "log.txt").string();
    // A run that hangs (on a FIFO, a huge file) is stopped and fails the row.
    const int status = RunProgram("TMPDIR=" + quoted((root / "tmp").string()) + " timeout 300 " +
                                      Program("tvx2tvd") + " " + quoted(folders.old().string()) +
                                      " " + quoted(target.string()) + " --replace" + row.options,
                                  log);
    const std::vector<char> said_bytes = ReadBytes(log);
    const std::string said(said_bytes.begin(), said_bytes.end());
    EXPECT_EQ(status, row.status) << said;
    for (const char* text : row.says) EXPECT_NE(said.find(text), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(root / "tmp")) << "a workspace was left behind";

    auto after = snapshot(folders.user);
    // For a run that converts, the target must pass the database check and differ from the
    // previous result; it is then removed from both snapshots so that the rest of the folder must
    // match exactly.
    if (row.Publishes()) {
      EXPECT_EQ(tools::CheckDatabase(target.string()).Problems, std::vector<std::string>{});
      EXPECT_NE(ReadBytes(target.string()), ReadBytes(previous.string()));
      after.erase(fs::relative(target, folders.user).string());
      auto expected = before;
      expected.erase(fs::relative(target, folders.user).string());
      EXPECT_EQ(changed(expected, after), std::vector<std::string>{}) << "the old dossier changed";
    } else {
      EXPECT_EQ(changed(before, after), std::vector<std::string>{}) << "the user's files changed";
    }
    std::error_code ec;
    // The read-only folder gets its owner permissions back so that remove_all can delete it; in
    // rows without that folder the error is ignored.
    fs::permissions(folders.user / "lecture", fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
}

}  // namespace
