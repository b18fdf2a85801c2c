// Building a record index from keys in random order and reading it back in order, side by side
// with SQLite building an index over the same keys in one transaction. Neither side syncs the
// file; SQLite gets a page cache large enough to hold its index, as the engine keeps a session's
// changed pages in memory until the commit.
//
// build/release/bin/bench_btree_vs_sqlite [--entries N] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/disk_page_manager.h"
#include "engine/table/btree_record_index.h"
#include "engine/table/field_def.h"
#include "engine/table/index_def.h"
#include "engine/table/record_buffer.h"

namespace {

using namespace vod;
using Clock = std::chrono::steady_clock;

// Number of keys per workload; main replaces it from --entries, never below 1.
int64_t g_entries = 1000000;
// Session id given to every engine call in this benchmark.
constexpr int32_t kSession = 0;

enum class KeyKind { Integer, Text40 };

// The keys of one workload, in the random order they are inserted.
struct Keys {
  std::vector<int32_t> Integers;
  std::vector<std::string> Texts;
};

// The fixed seed gives both sides and every run the same insertion order. Integer keys are 0 to
// count-1 shuffled, so all are distinct; text keys are 40 characters drawn from 36 letters and
// digits.
Keys MakeKeys(KeyKind kind, int64_t count) {
  std::mt19937_64 rng(42);
  Keys keys;
  if (kind == KeyKind::Integer) {
    keys.Integers.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) keys.Integers[static_cast<size_t>(i)] = static_cast<int32_t>(i);
    std::shuffle(keys.Integers.begin(), keys.Integers.end(), rng);
  } else {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    keys.Texts.resize(static_cast<size_t>(count));
    for (std::string& s : keys.Texts) {
      char text[40];
      for (char& c : text) c = kLetters[rng() % 36];
      // Exactly 40 bytes are kept; the array has no terminator.
      s.assign(text, sizeof text);
    }
  }
  return keys;
}

// The process id keeps files of concurrent runs apart, e.g. bench_btree_1234_engine.tvd in the
// temporary directory.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("bench_btree_") + std::to_string(::getpid()) + "_" + name))
      .string();
}

// Records of one column kept in memory; record ids are 64 to a page, as on record pages.
class MemoryTable : public TVODIndexRecordSource {
 public:
  // Declares the single field K, lets the field list compute the record size, then lays out one
  // record per key in key order, with field 0 set not null and the key bytes copied at offset 1.
  MemoryTable(KeyKind kind, const Keys& keys) {
    TVODFieldDef* f = FFields.AddCreated();
    f->FName = std::string("K");  // a temporary: sidesteps a false -Wrestrict of GCC 12
    if (kind == KeyKind::Integer)
      f->SetFieldDefDataType(aftInteger, 0);
    else
      f->SetFieldDefDataType(aftString, 40);
    FFields.RecalcFieldOffsets();
    FSize = static_cast<size_t>(FFields.GetMemoryRecordBufferSize());
    const size_t count = kind == KeyKind::Integer ? keys.Integers.size() : keys.Texts.size();
    // Zeroed, so bytes the key copy does not reach stay 0.
    FData.assign(count * FSize, 0);
    for (size_t i = 0; i < count; ++i) {
      uint8_t* r = Record(i);
      SetFieldNull(r, 0, false);
      if (kind == KeyKind::Integer)
        std::memcpy(r + 1, &keys.Integers[i], 4);
      else
        std::memcpy(r + 1, keys.Texts[i].data(), 40);
    }
  }
  const TVODFieldDefs& Fields() const { return FFields; }
  uint8_t* Record(size_t i) { return FData.data() + i * FSize; }
  // Record 130 has id page 3, item 2; page numbers start at 1.
  static TVODPageItemID IdOf(size_t i) {
    return {static_cast<int32_t>(i / 64 + 1), static_cast<uint16_t>(i % 64)};
  }
  size_t RecordSize() const { return FSize; }

  // Inverts IdOf: page 3, item 2 gives record 130. A page number below 1 or a position past the
  // data answers false.
  bool ReadRecord(int32_t, const TVODPageItemID& id, uint8_t* record) override {
    const size_t i = static_cast<size_t>(id.PageNo - 1) * 64 + id.PageItemNo;
    if (id.PageNo < 1 || i * FSize >= FData.size()) return false;
    std::memcpy(record, Record(i), FSize);
    return true;
  }
  void ForEachRecord(int32_t, const std::function<void(const TVODPageItemID&, const uint8_t*)>&
                                  visit) override {
    for (size_t i = 0; i * FSize < FData.size(); ++i) visit(IdOf(i), Record(i));
  }

 private:
  TVODFieldDefs FFields;
  std::vector<uint8_t> FData;
  size_t FSize = 0;
};

struct Figures {
  double InsertSeconds = 0, ReadSeconds = 0;
  int64_t Pages = 0;
  double Fill = 0;  // leaf bytes used / leaf bytes available
};

// Builds the index in a fresh database file and times two phases: creating the index, inserting
// every record and applying the session's changes, then an ordered scan from the first position.
// It then walks the tree to count pages and leaf fill, and removes the file.
Figures RunEngine(KeyKind kind, const Keys& keys) {
  const std::string path = TempPath("engine.tvd");
  MemoryTable table(kind, keys);
  const size_t count = kind == KeyKind::Integer ? keys.Integers.size() : keys.Texts.size();
  Figures fig;
  {
    TVODDiskPageManager pages;
    pages.CreateAndOpenDatabase(path, "", 8, 4096);
    TVODIndexDef def;
    def.FName = "K_IDX";
    def.FObjectID = 1;
    def.FIndexColumns.push_back({"K", false, false, kDefaultMaxIndexedSize});
    TVODBTreeRecordIndex index(pages, table.Fields(), table);
    index.OpenIndex(def);

    auto t0 = Clock::now();
    index.CreateIndex(kSession, false);
    for (size_t i = 0; i < count; ++i)
      index.InsertRecord(kSession, table.Record(i), MemoryTable::IdOf(i));
    // Applying the changes is timed with the inserts, as COMMIT is on the SQLite side.
    pages.ApplyChanges(kSession);
    fig.InsertSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

    std::vector<uint8_t> buffer(table.RecordSize());
    TVODNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    TVODIndexPositionCache cache;
    size_t read = 0;
    t0 = Clock::now();
    // Each call moves to the next entry; the first starts at the first position, and the loop
    // stops on the first result other than grrOK.
    for (index.GetRecordBuffer(kSession, info, 1, cache); info.GetRecordResult == grrOK;
         index.GetRecordBuffer(kSession, info, 1, cache))
      ++read;
    fig.ReadSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The count check makes a short scan fail the benchmark rather than report a fast read.
    if (read != count) throw std::runtime_error("engine read back a different number of keys");

    // Pages of the tree and the fill of its leaves.
    const int keySize = index.KeyRef().ShortSize();
    const TVODBTreeLayout layout{static_cast<uint16_t>(keySize), 6, pages.PageDataSize()};
    // Depth-first walk with an explicit stack; every page popped counts once, and interior pages
    // push one child per entry.
    std::vector<int32_t> todo{index.RootPageNo()};
    int64_t leaves = 0, leafEntries = 0;
    while (!todo.empty()) {
      const TVODBTreePage page(pages.PinPage(kSession, todo.back(), ptTableIndex), layout);
      todo.pop_back();
      ++fig.Pages;
      if (page.IsLeaf()) {
        ++leaves;
        leafEntries += page.EntryCount();
      } else {
        for (int e = 0; e < page.EntryCount(); ++e) todo.push_back(page.ChildPageNo(e));
      }
    }
    // Fill is entries over slots: 1000 leaves of capacity 200 holding 140000 entries give 0.70.
    fig.Fill = double(leafEntries) / double(leaves * layout.Capacity(true));
    pages.CloseDatabase();
  }
  std::filesystem::remove(path);
  return fig;
}

// OK, DONE and ROW all count as success; any other code throws with SQLite's message.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// The index exists before the rows arrive, so every insert maintains it. A negative cache_size is
// in KiB: 262144 KiB is 256 MiB. The timed build runs from preparing the insert to COMMIT, in one
// transaction.
Figures RunSqlite(KeyKind kind, const Keys& keys) {
  const std::string path = TempPath("sqlite.db");
  // A leftover file with the same name would otherwise make CREATE TABLE fail.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  const auto exec = [&](const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); };
  exec("PRAGMA page_size=4096; PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
       "PRAGMA cache_size=-262144;");
  exec(kind == KeyKind::Integer ? "CREATE TABLE t(k INTEGER)" : "CREATE TABLE t(k TEXT)");
  exec("CREATE INDEX t_k ON t(k)");
  const size_t count = kind == KeyKind::Integer ? keys.Integers.size() : keys.Texts.size();
  Figures fig;

  auto t0 = Clock::now();
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t(k) VALUES(?)", -1, &insert, nullptr), db);
  exec("BEGIN");
  for (size_t i = 0; i < count; ++i) {
    // SQLITE_STATIC is enough because keys outlives every step; exactly 40 bytes are bound for
    // text.
    if (kind == KeyKind::Integer)
      sqlite3_bind_int(insert, 1, keys.Integers[i]);
    else
      sqlite3_bind_text(insert, 1, keys.Texts[i].data(), 40, SQLITE_STATIC);
    Check(sqlite3_step(insert), db);
    // Reset lets the same statement run again; the next bind overwrites parameter 1.
    sqlite3_reset(insert);
  }
  exec("COMMIT");
  sqlite3_finalize(insert);
  fig.InsertSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

  sqlite3_stmt* scan = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT k FROM t ORDER BY k", -1, &scan, nullptr), db);
  size_t read = 0;
  t0 = Clock::now();
  while (sqlite3_step(scan) == SQLITE_ROW) ++read;
  fig.ReadSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  sqlite3_finalize(scan);
  if (read != count) throw std::runtime_error("sqlite read back a different number of keys");

  sqlite3_stmt* pagesOf = nullptr;
  // The page count comes from the dbstat table; where it cannot be prepared or returns no row,
  // Pages stays 0.
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM dbstat WHERE name='t_k'", -1, &pagesOf,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(pagesOf) == SQLITE_ROW)
    fig.Pages = sqlite3_column_int64(pagesOf, 0);
  sqlite3_finalize(pagesOf);
  sqlite3_close(db);
  std::filesystem::remove(path);
  return fig;
}

// Figures of the last run of each side; Ran is set once either side has run.
struct Workload {
  const char* Name;
  KeyKind Kind;
  Figures Engine, Sqlite;
  bool Ran = false;
};

Workload g_workloads[] = {
    {"int", KeyKind::Integer, {}, {}},
    {"text40", KeyKind::Text40, {}, {}},
};

// Keys are generated before the timed loop. With Iterations(1) and manual time the loop runs once
// and reports insert plus read seconds; the counters are rates, e.g. 1000000 entries inserted in 2
// s give 500000 insert/s.
void RunWorkload(benchmark::State& state, Workload* w, bool engineSide) {
  const Keys keys = MakeKeys(w->Kind, g_entries);
  for (auto _ : state) {
    const Figures fig = engineSide ? RunEngine(w->Kind, keys) : RunSqlite(w->Kind, keys);
    state.SetIterationTime(fig.InsertSeconds + fig.ReadSeconds);
    (engineSide ? w->Engine : w->Sqlite) = fig;
  }
  const Figures& fig = engineSide ? w->Engine : w->Sqlite;
  const double n = double(g_entries);
  state.counters["insert/s"] = n / fig.InsertSeconds;
  state.counters["read/s"] = n / fig.ReadSeconds;
  state.counters["pages"] = double(fig.Pages);
  // Leaf fill is measured only on the engine side.
  if (engineSide) state.counters["leaf_fill"] = fig.Fill;
  w->Ran = true;
}

}  // namespace

// Takes --entries N out of the arguments before Google Benchmark sees the rest; a non-numeric N
// parses as 0 and is raised to 1.
int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
      g_entries = std::max<int64_t>(1, std::atoll(argv[++i]));
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  for (Workload& w : g_workloads) {
    // For each workload the engine side is registered before the SQLite side.
    for (const bool engine : {true, false}) {
      benchmark::RegisterBenchmark((std::string(w.Name) + (engine ? "/engine" : "/sqlite")).c_str(),
                                   [&w, engine](benchmark::State& s) { RunWorkload(s, &w, engine); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Entries per second over the whole build (inserts and commit) and over the ordered read;
  // the last lines are one per workload.
  const double n = double(g_entries);
  // A side filtered out by Google Benchmark flags leaves its figures at zero here.
  for (const Workload& w : g_workloads) {
    if (!w.Ran) continue;
    std::printf("%s pages: engine %lld (leaf fill %.0f %%), sqlite %lld\n", w.Name,
                static_cast<long long>(w.Engine.Pages), 100.0 * w.Engine.Fill,
                static_cast<long long>(w.Sqlite.Pages));
  }
  for (const Workload& w : g_workloads) {
    // Skipping zero insert times avoids dividing by zero when only one side ran.
    if (!w.Ran || w.Engine.InsertSeconds <= 0 || w.Sqlite.InsertSeconds <= 0) continue;
    const double e = n / w.Engine.InsertSeconds, s = n / w.Sqlite.InsertSeconds;
    const double er = n / w.Engine.ReadSeconds, sr = n / w.Sqlite.ReadSeconds;
    std::printf("%s-insert: engine %.0f/s, sqlite %.0f/s, ratio %.2f\n", w.Name, e, s, e / s);
    std::printf("%s-read: engine %.0f/s, sqlite %.0f/s, ratio %.2f\n", w.Name, er, sr, er / sr);
  }
  return 0;
}
