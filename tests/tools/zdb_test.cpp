// The inspector: the JSON and text forms of a dump, reading in index order, leaving the file
// untouched, and the check finding each kind of planted fault on damaged copies of a dossier.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <sstream>

#include "engine/storage/free_space_manager.h"
#include "engine/storage/record_page.h"
#include "engine/table/btree_key.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/local_cursor.h"
#include "engine/table/record_buffer.h"
#include "tests/tools/tools_test_support.h"
#include "tools/lib/database_check.h"
#include "tools/lib/database_dump.h"
#include "tools/lib/sql_select.h"
#include "tools/lib/database_writer.h"
#include "tools/lib/dossier_sample.h"

namespace {

using namespace tools_test;
using tools::Json;

// ---------------------------------------------------------------------------------------------
// Dump

conversion::FieldDecl Field(const char* name, const char* type, int size = 0) {
  // Builds a declaration straight from a type name, for the kinds written here without a
  // schema_fields helper; size stays 0 unless given.
  conversion::FieldDecl f;
  f.name = name;
  f.type = type;
  f.size = size;
  return f;
}

// Fourteen fields, one of each kind, in the order the types list of
// JsonHoldsDefinitionsCountAndEveryValueInItsForm expects; I_Jour orders by Jour, read as
// descending dates by ReadsInTheOrderOfAnIndex, then by Code.
conversion::TableDecl KindsTable() {
  using namespace conversion::schema_fields;
  conversion::TableDecl t{"Types", {}, {}};
  t.fields = {integer("Code").not_null(),
              smallint("Petit"),
              Field("Grand", "LARGEINT"),
              varchar("Texte", 20),
              fixed_char("Lettre", 1),
              Field("Large", "WIDESTRING", 10),
              floating("Reel"),
              currency("Montant"),
              Field("Actif", "LOGICAL"),
              date("Jour"),
              Field("Heure", "TIME"),
              date_time("Moment"),
              memo("Note", conversion::BlobCompression::kZlib, 6),
              graphic("Image")};
  t.indexes = {primary_key("PK_Types", {{"Code"}}),
               plain_index("I_Jour", {{"Jour", true, false}, {"Code"}})};
  return t;
}

// Repeats the sentence until the UTF-8 text reaches at least 9000 bytes, so the memo holds a value
// far longer than any other field.
std::string LongNote() {
  std::string note;
  while (note.size() < 9000) note += "Relevé de décembre : à pointer. ";
  return note;
}

// Row 1 sets every field, Grand to 2^53 + 1, a value a double cannot hold, so the dump must keep
// 64-bit integers exact; row 2 sets only Code, leaving every other field null; row 3 puts a tab in
// Texte, which the text form must escape.
std::vector<Json> KindsRows() {
  return {
      {{"Code", 1},
       {"Petit", -5},
       {"Grand", 9007199254740993},
       {"Texte", "Crème brûlée à 5 €"},
       {"Lettre", "D"},
       {"Large", "Ωmega"},
       {"Reel", 1.5},
       {"Montant", 1234.56},
       {"Actif", true},
       {"Jour", "2014-01-01"},
       {"Heure", "23:59:59.999"},
       {"Moment", "2014-01-01T12:30:15.250"},
       {"Note", LongNote()},
       {"Image", {{"base64", tools::Base64Encode(std::vector<uint8_t>{0, 1, 2, 250, 255})}}}},
      {{"Code", 2}},
      {{"Code", 3}, {"Texte", "a\tb"}, {"Actif", false}, {"Jour", "1899-12-30"}, {"Note", "é"}},
  };
}

// Turns a written row into its dumped form: each field absent from the row becomes null, and the
// result lists the fields in declaration order.
Json Nulls(Json row) {
  for (const auto& f : KindsTable().fields)
    if (!row.contains(f.name)) row[f.name] = nullptr;
  // In field order, as the dump gives them.
  Json ordered = Json::object();
  for (const auto& f : KindsTable().fields) ordered[f.name] = row[f.name];
  return ordered;
}

class DumpTest : public ::testing::Test {
 protected:
  // Builds the database once for the whole suite; the tests only read path_, and dir_ lives until
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new TempDir("dump");
    path_ = dir_->File("types.db");
    tools::DatabaseWriter writer(path_);
    writer.create_table(KindsTable());
    auto table = writer.open_table("Types");
    for (const Json& row : KindsRows()) table->insert(row);
    // Closed before any test opens the file for reading.
    table->close();
  }
  static void TearDownTestSuite() { delete dir_; }

  static TempDir* dir_;
  static std::string path_;
};
TempDir* DumpTest::dir_ = nullptr;
std::string DumpTest::path_;

TEST_F(DumpTest, JsonHoldsDefinitionsCountAndEveryValueInItsForm) {
  // The third option is true in these JSON dumps and false in the text dump of
  // TextFormKeepsOneRowPerLine.
  const Json got = tools::DumpDatabaseJson(path_, {{"Types"}, "", true});
  Json fields = Json::array();
  // Only STRING, CHAR and WIDESTRING report a size; the memo, though declared with 6, shows 0.
  const std::vector<std::pair<const char*, int>> types = {
      {"INTEGER", 0},     {"SMALLINT", 0}, {"LARGEINT", 0}, {"STRING", 20}, {"CHAR", 1},
      {"WIDESTRING", 10}, {"FLOAT", 0},    {"CURRENCY", 0}, {"LOGICAL", 0}, {"DATE", 0},
      {"TIME", 0},        {"DATETIME", 0}, {"MEMO", 0},     {"GRAPHIC", 0}};
  for (size_t i = 0; i < types.size(); ++i)
    fields.push_back({{"name", KindsTable().fields[i].name},
                      {"type", types[i].first},
                      {"size", types[i].second}});
  Json rows = Json::array();
  for (const Json& row : KindsRows()) rows.push_back(Nulls(row));
  const Json expected = {
      {"tables",
       {{"Types",
         {{"fields", fields},
          {"indexes", Json::array({{{"name", "PK_Types"},
                                    {"unique", true},
                                    {"primary", true},
                                    {"columns", Json::array({"Code"})}},
                                   {{"name", "I_Jour"},
                                    {"unique", false},
                                    {"primary", false},
                                    {"columns", Json::array({"Jour", "Code"})}}})},
          {"record_count", 3},
          {"rows", rows}}}}}};
  EXPECT_EQ(got, expected) << got.dump(1);
}

TEST_F(DumpTest, ReadsInTheOrderOfAnIndex) {
  std::vector<int> codes;
  // The table and index are named in lower case and still found, while the result keys the table
  // as Types.
  const Json got = tools::DumpDatabaseJson(path_, {{"types"}, "i_jour", true});
  for (const Json& row : got["tables"]["Types"]["rows"]) codes.push_back(row["Code"].get<int>());
  // Descending dates, the row without a date last.
  EXPECT_EQ(codes, (std::vector<int>{1, 3, 2}));
  // An unknown index or table throws instead of dumping.
  EXPECT_THROW(tools::DumpDatabaseJson(path_, {{"Types"}, "I_Nothing", true}), std::exception);
  EXPECT_THROW(tools::DumpDatabaseJson(path_, {{"Nothing"}, "", true}), std::exception);
}

TEST_F(DumpTest, TextFormKeepsOneRowPerLine) {
  std::ostringstream out;
  // An empty table list dumps every table.
  tools::DumpDatabase(path_, {{}, "", false}, out);
  const std::string text = out.str();
  EXPECT_NE(text.find("Table Types (3 records)\n"), std::string::npos) << text;
  // Row 3 in text form: the tab inside Texte is written as a backslash and t, and nulls as NULL,
  // so the row stays one tab-separated line.
  EXPECT_NE(text.find("\n3\tNULL\tNULL\ta\\tb\tNULL\tNULL\tNULL\tNULL\tfalse\t1899-12-30\tNULL\t"
                      "NULL\té\tNULL\n"),
            std::string::npos)
      << text;
  // The five-byte Image value shows only as its length.
  EXPECT_NE(text.find("\t(5 bytes)\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// A dossier and damaged copies of it

class DossierTest : public ::testing::Test {
 protected:
  // One sample dossier, seed 11 with 200 operations, is generated for the suite; tests that damage
  // or change it work on copies made by Copy.
  static void SetUpTestSuite() {
    dir_ = new TempDir("dossier");
    path_ = dir_->File("clean.tvx");
    tools::SampleOptions options;
    options.Seed = 11;
    options.Operations = 200;
    tools::WriteSample(path_, options);
  }
  static void TearDownTestSuite() { delete dir_; }

  // A copy of the clean dossier.
  std::string Copy(const std::string& name) {
    // Overwrites an existing copy, so a reused name such as damaged.tvx starts from the clean
    // dossier each time.
    const std::string copy = dir_->File(name);
    std::filesystem::copy_file(path_, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  static TempDir* dir_;
  static std::string path_;
};
TempDir* DossierTest::dir_ = nullptr;
std::string DossierTest::path_;

TEST_F(DossierTest, EveryCommandLeavesTheFileAsItWas) {
  const std::string file = Copy("readonly.tvx");
  // Backdated by 400 days so even a write that changes no byte would show in the modification
  // time.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(file, old);
  const std::vector<char> before = ReadBytes(file);
  const std::string zdb = Program("zdb");
  // info, tables, dump and check must each end with status 0.
  for (const char* command : {" info ", " tables ", " dump ", " check "})
    EXPECT_EQ(RunProgram(zdb + command + file), 0) << command;
  EXPECT_EQ(RunProgram(zdb + " dump --json --index PK_Operations " + file + " Operations"), 0);
  EXPECT_EQ(RunProgram(zdb + " sql " + file + " \"SELECT * FROM Devises\""), 0);
  EXPECT_EQ(RunProgram(zdb + " sql --json " + file +
                       " \"select CodeOperation from Operations where CodeCompte = 1\""),
            0);
  // Anything but a SELECT is refused before the file is opened.
  EXPECT_NE(RunProgram(zdb + " sql " + file + " \"insert into Tiers values (99)\""), 0);
  // Two statements in one query are refused as well.
  EXPECT_NE(RunProgram(zdb + " sql " + file + " \"SELECT 1 FROM Tiers; SELECT 2 FROM Tiers\""), 0);
  // Not a byte, and not even the modification time the engine's open probe would leave.
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_EQ(std::filesystem::last_write_time(file), old);
}

// Filters the dump by hand with the query's condition and expects the same rows, with values in
// the same forms and in the same order.
TEST_F(DossierTest, SqlGivesTheRowsOfTheDumpInItsForms) {
  const tools::Json dump = tools::DumpDatabaseJson(path_, {{"Operations"}, "", true});
  const tools::Json selected = tools::SelectJson(
      path_, "SELECT CodeOperation, DateOperation, MontantDeviseCompte, Commentaires, DateDebit "
             "FROM Operations WHERE CodeCompte = 2 AND DateOperation >= '2024-02-01'");
  EXPECT_EQ(selected["columns"], tools::Json::parse(R"(["CodeOperation", "DateOperation",
            "MontantDeviseCompte", "Commentaires", "DateDebit"])"));
  tools::Json expected = tools::Json::array();
  for (const tools::Json& row : dump["tables"]["Operations"]["rows"]) {
    // ISO dates compare as text in date order, so the string comparison matches the SQL one.
    if (row["CodeCompte"] != 2 || row["DateOperation"].get<std::string>() < "2024-02-01") continue;
    expected.push_back({row["CodeOperation"], row["DateOperation"], row["MontantDeviseCompte"],
                        row["Commentaires"], row["DateDebit"]});
  }
  // Guards against comparing two empty lists.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(selected["rows"], expected);
  EXPECT_THROW(tools::SelectJson(path_, "SELECT * FROM Comptes"), std::runtime_error);  // a memo
}

// 16 tables, and more than 400 records from 200 operations and the rows that go with them.
TEST_F(DossierTest, ACleanDossierPassesTheCheck) {
  const tools::CheckResult result = tools::CheckDatabase(path_);
  EXPECT_TRUE(result.Problems.empty()) << fmt::format("{}", fmt::join(result.Problems, "\n"));
  EXPECT_EQ(result.TableCount, 16);
  EXPECT_GT(result.RecordCount, 400);
}

// Deletes, blob values replaced by larger, smaller and empty ones, and an emptied table leave
// freed pages, shrunk files and merged index pages behind: none of it is a problem.
TEST_F(DossierTest, TheCheckFindsNothingAfterDeletesUpdatesAndEmptying) {
  const std::string file = Copy("changed.tvx");
  {
    // The engine is driven directly through one session, disconnected before the check reads the
    // file.
    vod::TVODDiskDatabaseData data(file);
    vod::TVODBaseSession session;
    session.FSessionID = data.ConnectSession(false, false).SessionID;
    // Each table is opened by name with its field definitions loaded before records are read.
    const auto open = [&](const char* table) {
      auto c = std::make_unique<vod::TVODLocalCursor>(data, session);
      c->Options().TableName = table;
      c->OpenTableByFieldDefs();
      c->InternalInitFieldDefs();
      return c;
    };
    {
      auto ops = open("Operations");
      std::vector<uint8_t> row = ops->AllocateRecordBuffer();
      // Keeps only records at positions 1, 4, 7, ...: of 200, positions 1 to 199 in steps of 3
      // stay, 67 records, the count checked at the end.
      int n = 0;
      ops->InternalFirst();
      while (ops->GetRecordBuffer(row.data(), vod::grmNext) == vod::grrOK)
        if (n++ % 3 != 1) {
          ops->InternalDelete(row.data());
          ASSERT_EQ(ops->ErrorCode(), 0);
        }
      ops->CloseTable();
    }
    {
      auto accounts = open("Comptes");
      const int note = accounts->FieldNoByName("Commentaire");
      std::vector<uint8_t> row = accounts->AllocateRecordBuffer();
      uint32_t x = 7;
      // Three rounds rotate each record's memo through 50000, 30 and 0 characters by (round + n) %
      // 3: record 0 gets 50000, then 30, then nothing, so every memo is replaced by a larger, a
      // smaller and an empty value.
      for (int round = 0; round < 3; ++round) {
        accounts->InternalFirst();
        for (int n = 0; accounts->GetRecordBuffer(row.data(), vod::grmNext) == vod::grrOK; ++n) {
          // The unchanged record goes to InternalPost as the old row.
          const std::vector<uint8_t> before = row;
          std::string text((round + n) % 3 == 0 ? 50000 : (round + n) % 3 == 1 ? 30 : 0, ' ');
          for (char& c : text)
            c = static_cast<char>('a' + ((x = x * 1103515245 + 12345) >> 16) % 26);
          accounts->InternalEdit();
          accounts->InternalCreateBlobStream(row.data(), note, vod::bomWrite)
              .Write(text.data(), static_cast<int64_t>(text.size()));
          accounts->InternalCloseBLOB(note);
          accounts->InternalPost(row.data(), false, before.data());
          ASSERT_EQ(accounts->ErrorCode(), 0);
          accounts->FreeRecordBuffer(row.data());
        }
      }
      accounts->CloseTable();
    }
    // Change is emptied whole instead of record by record.
    vod::TVODLocalCursor rates(data, session);
    rates.Options().TableName = "Change";
    rates.EmptyTable();
    data.DisconnectSession(session.FSessionID);
  }
  const tools::CheckResult result = tools::CheckDatabase(file);
  EXPECT_TRUE(result.Problems.empty()) << fmt::format("{}", fmt::join(result.Problems, "\n"));
  const Json dump = tools::DumpDatabaseJson(file, {{"Operations", "Change"}, "", true});
  EXPECT_EQ(dump["tables"]["Operations"]["record_count"], 67);
  EXPECT_EQ(dump["tables"]["Change"]["record_count"], 0);
}

// Where things are in the file.
struct Layout {
  // PageAt steps a whole page per number from FirstPage; DataAt skips the 40 header bytes: with
  // FirstPage 380 and PageSize 4096, the figures the noise and sparse tests use, page 2 starts at
  // 8572 and its data at 8612.
  int64_t FirstPage = 0;
  int PageSize = 0;
  int64_t PageAt(int64_t pageNo) const { return FirstPage + pageNo * PageSize; }
  int64_t DataAt(int64_t pageNo) const { return PageAt(pageNo) + 40; }
};

Layout LayoutOf(tools::DatabaseReader& db) {
  return {db.Pages().OffsetToFirstPage(), db.Pages().PageSize()};
}

// Reads one byte, toggles one bit and writes the byte back.
void FlipBit(const std::string& file, int64_t offset, int bit) {
  std::vector<uint8_t> byte = Peek(file, offset, 1);
  byte[0] ^= static_cast<uint8_t>(1u << bit);
  Patch(file, offset, byte);
}

// The PFS bit of a page (the dossier is small: one PFS page).
void FlipPFSBit(const std::string& file, bool wantUsed) {
  // Picks the page of the first Operations record, which is in use, to mark free, or searches down
  // from the last page for one the map calls unused to mark used; page 0 is never picked. The bit
  // sits at byte page / 8 of page 0's data, bit page % 8: page 21 is byte 2, bit 5.
  int64_t offset = 0;
  int32_t page = -1;
  {
    tools::DatabaseReader db(file);
    auto& fsm = *db.Pages().FreeSpaceManager();
    if (wantUsed) {
      db.OpenTable("Operations")
          ->ForEachRecord(tools::kReadSession, [&](const vod::TVODPageItemID& id, const uint8_t*) {
            if (page < 0) page = id.PageNo;
          });
    } else {
      for (int32_t p = db.Header().TotalPageCount - 1; p > 0 && page < 0; --p)
        if (!fsm.GetPageUsageFromPFS(p)) page = p;
    }
    offset = LayoutOf(db).DataAt(0) + page / 8;
  }
  // An assertion failure here leaves the function, so nothing is patched when no page was found.
  ASSERT_GT(page, 0);
  FlipBit(file, offset, page % 8);
}

// Descends PK_Operations from its root along first children to a leaf, then swaps the leaf's first
// two entries, each a short key plus 6 bytes, starting 18 bytes into the page data.
void SwapIndexEntries(const std::string& file) {
  int64_t at = 0;
  int entrySize = 0;
  {
    tools::DatabaseReader db(file);
    auto table = db.OpenTable("Operations");
    const vod::TVODIndexDef& index = *table->Indexes().GetIndexDefByName("PK_Operations");
    vod::TVODRecordKeyRef key;
    key.Assign(index, table->Fields());
    int32_t page = index.FRootPageNo;
    for (;;) {
      auto p = db.ReadPage(page);
      if (p->Data()[1] != 0) break;  // a leaf
      // The child page number stored right after the first entry's short key.
      page = vod::get_i32(p->Data() + 18 + key.ShortSize());
    }
    entrySize = key.ShortSize() + 6;
    at = LayoutOf(db).DataAt(page) + 18;
  }
  std::vector<uint8_t> two = Peek(file, at, static_cast<size_t>(2 * entrySize));
  // Rotating two equal-sized entries by one entry's length swaps them.
  std::rotate(two.begin(), two.begin() + entrySize, two.end());
  Patch(file, at, two);
}

// Finds the record count of Operations on its MostUpdatedFilePageNo page, past 8 bytes per field:
// with 10 fields it sits 10 + 4 + 80 + 4 = 98 bytes into the data. Raising it by one makes the
// check see 201 against the 200 records counted.
void AddOneToRecordCount(const std::string& file) {
  int64_t at = 0;
  {
    tools::DatabaseReader db(file);
    auto table = db.OpenTable("Operations");
    at = LayoutOf(db).DataAt(table->Item().MostUpdatedFilePageNo) + 10 + 4 +
         8 * table->Fields().GetCount() + 4;
  }
  std::vector<uint8_t> count = Peek(file, at, 4);
  vod::put_i32(count.data(), vod::get_i32(count.data()) + 1);
  Patch(file, at, count);
}

// Points the first small (or large) blob reference of a record somewhere no blob is.
void DangleBlobReference(const std::string& file, bool large) {
  // Stays -1 until a reference is chosen; after that every later record and field is passed over.
  int64_t at = -1;
  std::vector<uint8_t> reference(6);
  {
    tools::DatabaseReader db(file);
    const Layout layout = LayoutOf(db);
    for (const auto& item : db.Tables()) {
      auto table = db.OpenTable(item);
      // A record's bytes sit after the page's flag bytes, at its item number times the disk record
      // size, and the field lies at its disk offset within them.
      const int flagBytes = vod::RecordFlagBytes(table->MaxRecordsOnPage());
      table->ForEachRecord(
          tools::kReadSession, [&](const vod::TVODPageItemID& id, const uint8_t* record) {
            for (int f = 0; f < table->Fields().GetCount() && at < 0; ++f) {
              const vod::TVODFieldDef& field = *table->Fields().GetFieldDef(f);
              if (!vod::IsBlobType(field.BaseFieldType()) || vod::IsFieldNull(record, f)) continue;
              const auto ref = vod::TVODPageItemID::Decode(record + field.MemoryOffset());
              // A reference with item number 0xFFFF is taken as large here; only the kind asked
              // for is chosen.
              if ((ref.PageItemNo == 0xFFFF) != large) continue;
              at = layout.DataAt(id.PageNo) + flagBytes +
                   int64_t{id.PageItemNo} * table->DiskRecordSize() + field.DiskOffset();
              // A small reference gets an entry number nobody uses; a large one a record page.
              vod::TVODPageItemID dangling = large ? vod::TVODPageItemID{id.PageNo, 0xFFFF}
                                                   : vod::TVODPageItemID{ref.PageNo, 0x7777};
              dangling.Encode(reference.data());
            }
          });
      // The first table holding such a reference ends the search.
      if (at >= 0) break;
    }
  }
  // Fails the test without patching when no record holds a blob reference of the asked kind.
  ASSERT_GE(at, 0);
  Patch(file, at, reference);
}

// The first record page of Operations and the root page of its primary index.
struct Pages {
  Layout At;
  int32_t Record = -1;
  int32_t IndexRoot = -1;
};

// Record is the page of the first record ForEachRecord visits.
Pages PagesOf(const std::string& file) {
  tools::DatabaseReader db(file);
  Pages pages{LayoutOf(db)};
  auto table = db.OpenTable("Operations");
  pages.IndexRoot = table->Indexes().GetIndexDefByName("PK_Operations")->FRootPageNo;
  table->ForEachRecord(tools::kReadSession, [&](const vod::TVODPageItemID& id, const uint8_t*) {
    if (pages.Record < 0) pages.Record = id.PageNo;
  });
  return pages;
}

// Writes a little-endian value of the given size at an offset of the file.
void PatchValue(const std::string& file, int64_t offset, int64_t value, int size) {
  // Least significant byte first: 0x1234 in 4 bytes is written 34 12 00 00.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  Patch(file, offset, bytes);
}

// Sets a field of a page header: the record page, the index root page or page 0 (a PFS page).
std::function<void(const std::string&)> PageHeaderField(char page, int offset, int64_t value,
                                                        int size) {
  // Page numbers are looked up on each damaged copy when the fault is planted; 'r' is the record
  // page, 'i' the index root, any other letter page 0.
  return [=](const std::string& file) {
    const Pages pages = PagesOf(file);
    const int32_t pageNo = page == 'r' ? pages.Record : page == 'i' ? pages.IndexRoot : 0;
    PatchValue(file, pages.At.PageAt(pageNo) + offset, value, size);
  };
}

std::function<void(const std::string&)> HeaderField(int offset, int64_t value, int size) {
  // The offset counts from the start of the file, within the prologue.
  return [=](const std::string& file) { PatchValue(file, offset, value, size); };
}

// The version is an 8-byte double at file offset 18.
void PatchVersion(const std::string& file, double version) {
  std::vector<uint8_t> bytes(8);
  vod::put_f64(bytes.data(), version);
  Patch(file, 18, bytes);
}

// Name labels the trace, Plant damages a fresh copy, and Expected is text that must appear among
// the problems, with other problems allowed beside it.
struct Fault {
  const char* Name;
  std::function<void(const std::string&)> Plant;
  const char* Expected;
};

TEST_F(DossierTest, TheCheckReportsEachKindOfPlantedFault) {
  const std::vector<Fault> faults = {
      {"used page marked free", [](const std::string& f) { FlipPFSBit(f, true); },
       "is marked free in the PFS"},
      {"free page marked used", [](const std::string& f) { FlipPFSBit(f, false); },
       "is marked in use in the PFS, but nothing uses it"},
      {"swapped index entries", SwapIndexEntries,
       "table Operations: index PK_Operations: entries 0 and 1 are out of order"},
      {"wrong record count", AddOneToRecordCount,
       "table Operations: the record count is 201, the record page index counts 200"},
      {"dangling small blob", [](const std::string& f) { DangleBlobReference(f, false); },
       "dangling blob reference"},
      {"dangling large blob", [](const std::string& f) { DangleBlobReference(f, true); },
       "dangling blob reference"},
      // Page header fields the engine never writes, on pages the structures reach.
      {"page signature", PageHeaderField('r', 0, 0x51444F56, 4),
       ": header with signature 0x51444F56"},
      {"page state", PageHeaderField('i', 4, 0x7FFFFFFD, 4), ": header with state 0x7FFFFFFD"},
      {"link outside a chain", PageHeaderField('r', 10, 3, 4), ": header with next page 3"},
      {"owner of an index page", PageHeaderField('i', 22, 7, 4),
       ": header with object id 7, expected -1"},
      {"owner of a record page", PageHeaderField('r', 22, 9999, 4),
       ": header with object id 9999, expected"},
      {"page checksum", PageHeaderField('r', 14, 0x1234, 4),
       ": header with checksum 0x00001234 and types 0 0 0 0"},
      {"page record id", PageHeaderField('i', 26, 5, 4), ": header with record id (5, 0)"},
      {"page reserved bytes", PageHeaderField('0', 33, 1, 1),
       "page 0 of the allocation maps: header with reserved bytes not zero"},
      // Prologue values the engine never writes.
      {"version far ahead", [](const std::string& f) { PatchVersion(f, 1e300); },
       "the header's version 1e+300 is above 7.3"},
      {"header reserved bytes", HeaderField(50, 1, 1), "the header's reserved bytes are not zero"},
      {"write changes state", HeaderField(42, 7, 1), "the header's WriteChangesState 7 is neither"},
      {"crypto header", HeaderField(76 + 10, 1, 1),
       "the crypto header of a database without password is not empty"},
      {"last object id at the top", HeaderField(376, INT32_MAX, 4),
       "the last object id is 2147483647: no new table, field or index can get an id"},
      {"extent size", HeaderField(28, 16, 2), "is marked full in the EAM, but"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    // Each fault gets its own fresh copy, so only one fault is present at a time; the last copy,
    // with the extent size fault, stays on disk for the exit status check.
    const std::string file = Copy("damaged.tvx");
    fault.Plant(file);
    const tools::CheckResult result = tools::CheckDatabase(file);
    const std::string all = fmt::format("{}", fmt::join(result.Problems, "\n"));
    EXPECT_NE(all.find(fault.Expected), std::string::npos) << all;
  }
  // The program says so by its exit status.
  EXPECT_EQ(RunProgram(Program("zdb") + " check " + dir_->File("damaged.tvx")), 1);
  // The clean dossier still gives 0.
  EXPECT_EQ(RunProgram(Program("zdb") + " check " + path_), 0);
}

TEST_F(DossierTest, DamagedOrForeignFilesGiveProblemsNotCrashes) {
  // Cut in the middle of its pages.
  const std::string cut = Copy("cut.tvx");
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  EXPECT_FALSE(tools::CheckDatabase(cut).Problems.empty());
  // Every page header overwritten with noise: each structure reports its own damage.
  const std::string noisy = Copy("noisy.tvx");
  {
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(noisy));
    uint32_t x = 12345;
    // 64 random bytes at byte 40 of each 4096-byte step from offset 8612 on, for as long as the 64
    // bytes end before the end of the file.
    for (int64_t at = 380 + 4096 * 2 + 40; at + 64 < size; at += 4096) {
      std::vector<uint8_t> junk(64);
      for (auto& b : junk) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
      Patch(noisy, at, junk);
    }
  }
  // More than ten problems: damage is reported per structure instead of the check stopping at the
  // first.
  EXPECT_GT(tools::CheckDatabase(noisy).Problems.size(), 10u);
  // Not a database at all.
  const std::string foreign = dir_->File("foreign.tvx");
  std::ofstream(foreign) << std::string(5000, 'x');
  const auto problems = tools::CheckDatabase(foreign).Problems;
  // A file that cannot be opened gives that one problem and nothing else; info on it exits 1.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("cannot be opened as a database"), std::string::npos) << problems[0];
  EXPECT_EQ(RunProgram(Program("zdb") + " info " + foreign), 1);
}

// Runs a program with its output thrown away; answers its exit status (-1 for a signal) and the
// most memory it held, in KiB.
std::pair<int, long> RunMeasured(std::vector<std::string> args) {
  // The child sends stdout and stderr to /dev/null and runs args[0] as a path, without a PATH
  // search, ending with 127 if execv fails; wait4 gives the parent the child's peak resident size.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    // args is taken by value because execv needs non-const strings.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

bool HasProblem(const tools::CheckResult& result, const std::string& text) {
  return std::any_of(result.Problems.begin(), result.Problems.end(),
                     [&](const std::string& p) { return p.find(text) != std::string::npos; });
}

// The check looks at the pages the file really holds, keeps per page only what the structures
// reach, and stops when it cannot set itself up.
TEST_F(DossierTest, AHeaderClaimingHugeFilesCostsOnlyWhatTheFileHolds) {
  const std::string claims = Copy("claims.tvx");
  // The header's page count at offset 30 now claims 2147483647 pages that the file does not hold;
  // the check must say so, and zdb must exit 1.
  PatchValue(claims, 30, INT32_MAX, 4);
  const tools::CheckResult claimed = tools::CheckDatabase(claims);
  EXPECT_TRUE(HasProblem(claimed, "2147483647 pages of 4096 bytes after the prologue"))
      << fmt::format("{}", fmt::join(claimed.Problems, "\n"));
  EXPECT_EQ(RunProgram(Program("zdb") + " check " + claims), 1);

  // A terabyte, sparse, that the header rightly counts: its map pages beyond the dossier's own
  // pages read as zeros.
  const std::string sparse = Copy("sparse.tvx");
  // 2^28 pages of 4096 bytes, 2^40 bytes, after the 380-byte prologue, with the header set to
  // count all of them.
  constexpr int64_t kPages = int64_t{1} << 28;
  std::filesystem::resize_file(sparse, 380 + kPages * 4096);
  PatchValue(sparse, 30, kPages, 4);
  const auto [status, maxKiB] = RunMeasured({Program("zdb"), "check", sparse});
  EXPECT_EQ(status, 1);
  // Peak memory must stay below 512 MiB for the terabyte file.
  EXPECT_LT(maxKiB, 512 * 1024);
  const tools::CheckResult result = tools::CheckDatabase(sparse);
  // The map pages expected beyond the dossier's own pages read as zeros and are reported as
  // unknown.
  EXPECT_TRUE(HasProblem(
      result, "page 32448 of the allocation maps is a Unknown Page, expected a PFS Page"));
  EXPECT_TRUE(HasProblem(
      result, "page 129793 of the allocation maps is a Unknown Page, expected a EAM Page"));
  EXPECT_EQ(result.TableCount, 16);  // the dossier's own structures are all checked
}

// A FIFO would make every command wait for a writer; a folder is no database file either.
TEST_F(DossierTest, EveryCommandRefusesWhatIsNoRegularFile) {
  const std::string fifo = dir_->File("fifo.tvx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = dir_->File("folder.tvx");
  std::filesystem::create_directory(folder);
  const std::string output = dir_->File("refused.txt");
  for (const auto& [path, what] :
       {std::pair<std::string, std::string>{fifo, "is not a regular file"},
        {folder, "is a directory"}}) {
    for (const char* command : {" info ", " tables ", " dump ", " check "}) {
      SCOPED_TRACE(path + command);
      // timeout 60 turns a command stuck on the FIFO into a failure instead of a hung test; every
      // command must exit 1 and name the path with the reason.
      EXPECT_EQ(RunProgram("timeout 60 " + Program("zdb") + command + path, output), 1);
      const std::vector<char> text = ReadBytes(output);
      EXPECT_NE(std::string(text.begin(), text.end()).find("'" + path + "' " + what),
                std::string::npos)
          << std::string(text.begin(), text.end());
    }
    EXPECT_EQ(
        RunProgram("timeout 60 " + Program("zdb") + " sql " + path + " \"SELECT * FROM Tiers\"",
                   output),
        1);
    const auto problems = tools::CheckDatabase(path).Problems;
    ASSERT_EQ(problems.size(), 1u);
    // The check reports only that the file cannot be opened, with the reason and the engine's
    // native error.
    EXPECT_EQ(problems[0], "the file cannot be opened as a database: '" + path + "' " + what +
                               " - Native error: 30364");
  }
  // The commands left the FIFO in place.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
