// A filter on the leading column of an index, opened and read many times: the way the
// conversion reads the split lines of each operation and the rates of each foreign amount. The
// engine activates the filter text on a table cursor and reads its rows; SQLite prepares and runs
// the same SELECT ... WHERE on an indexed column. Each lookup finds about five rows among
// 200,000.
//
// build/release/bin/bench_filter_vs_sqlite [--rows N] [--lookups N] [--repeat N] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/sql/filter.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/table_metadata.h"

namespace {

using namespace vod;
using Clock = std::chrono::steady_clock;

// With kRowsPerKey at 5, the default 200,000 rows give CodeVentilation values 0 to 39,999. Each
// value is carried by exactly five rows when g_rows is a multiple of five.
int64_t g_rows = 200000;
int64_t g_lookups = 10000;
int g_repeat = 3;
constexpr int kRowsPerKey = 5;
// Seconds of each run, engine [0] and SQLite [1].
std::vector<double> g_seconds[2];

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("bench_filter_") + std::to_string(::getpid()) + "_" + name))
      .string();
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// The keys looked up, the same on both sides.
std::vector<int32_t> Lookups() {
  // The seed is fixed and Lookups is called at the start of every RunOne, so every run of either
  // side looks up the same key sequence.
  std::mt19937 rng(7);
  std::vector<int32_t> keys(static_cast<size_t>(g_lookups));
  // Keys are drawn below g_rows / kRowsPerKey, so only keys with a full group of five rows are
  // asked for. With 12 rows, keys 0 and 1 are looked up, but key 2 (rows 10 and 11 only) never is.
  // This keeps the found == g_lookups * kRowsPerKey checks exact.
  for (int32_t& k : keys) k = static_cast<int32_t>(rng() % static_cast<uint32_t>(g_rows / kRowsPerKey));
  return keys;
}

// Rows in a scattered order: key i / 5 of row i, inserted by a shuffled i.
std::vector<int32_t> RowOrder() {
  std::vector<int32_t> order(static_cast<size_t>(g_rows));
  for (int32_t i = 0; i < g_rows; ++i) order[static_cast<size_t>(i)] = i;
  // The seed is fixed, so the Engine and Sqlite fills insert identical rows in the identical
  // shuffled order. The five rows of a key are therefore not inserted one after another.
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  return order;
}

struct Engine {
  std::string Path = TempPath("engine.vdb");
  std::unique_ptr<TVODDiskDatabaseData> Data;
  TVODBaseSession Session;

  // Builds a table with a primary index on Code and a secondary index I_Ventilation on
  // CodeVentilation, then fills it. The destructor drops the data and deletes the file.
  Engine() {
    TVODDiskDatabaseData(Path).CreateDatabase();
    Data = std::make_unique<TVODDiskDatabaseData>(Path);
    // Both the cursor that creates the table and every cursor from Open are made on Data with this
    // one session.
    Session.FSessionID = Data->ConnectSession(false, false).SessionID;
    std::vector<TVODDatasetFieldDef> fields(4);
    const std::pair<const char*, TVODAdvancedFieldType> columns[] = {
        {"Code", aftInteger}, {"CodeVentilation", aftInteger}, {"Libelle", aftString}, {"Montant", aftDouble}};
    for (size_t i = 0; i < fields.size(); ++i) {
      fields[i].Name = columns[i].first;
      fields[i].DataType = columns[i].second;
    }
    fields[2].Size = 40;
    std::vector<TVODDatasetIndexDef> indexes(2);
    indexes[0].Name = "PK_Ventilation";
    indexes[0].Fields = {"Code"};
    indexes[0].Primary = true;
    indexes[1].Name = "I_Ventilation";
    indexes[1].Fields = {"CodeVentilation"};
    TVODFieldDefs f;
    TVODIndexDefs i;
    TVODConstraintDefs c;
    // Turns the dataset-style field and index definitions into the field, index and constraint
    // definitions that CreateTable takes.
    BuildDefinitionsFromDataset(fields, indexes, f, i, c);
    TVODLocalCursor maker(*Data, Session);
    maker.FTableName = "Ventilation";
    maker.CreateTable(f, i, c);

    auto cursor = Open("");
    std::vector<uint8_t> row = cursor->AllocateRecordBuffer();
    // BeginBatchUpdate and EndBatchUpdate bracket every post of the fill, just as SQLite's fill
    // runs between BEGIN and COMMIT.
    cursor->BeginBatchUpdate();
    for (const int32_t r : RowOrder()) {
      cursor->InternalInitRecord(row.data(), true);
      // Row 12 gets split 12 / 5 = 2, amount 3.0 and label "Ligne 12". Rows 10 to 14 share split
      // 2.
      const int32_t split = r / kRowsPerKey;
      const double amount = r * 0.25;
      const std::string label = "Ligne " + std::to_string(r);
      cursor->SetFieldData(0, &r, row.data());
      cursor->SetFieldData(1, &split, row.data());
      cursor->SetFieldData(2, label.c_str(), row.data());
      cursor->SetFieldData(3, &amount, row.data());
      cursor->InternalPost(row.data(), true, nullptr);
      Check(cursor->FErrorCode == 0, "engine insert failed");
    }
    cursor->EndBatchUpdate();
  }
  ~Engine() {
    Data.reset();
    std::filesystem::remove(Path);
  }
  // Each call makes a new cursor on the shared Data and Session. The index name chooses the order
  // in which the cursor reads rows.
  std::unique_ptr<TVODLocalCursor> Open(const char* index) {
    auto cursor = std::make_unique<TVODLocalCursor>(*Data, Session);
    cursor->FTableName = "Ventilation";
    cursor->FIndexName = index;
    cursor->OpenTableByFieldDefs();
    return cursor;
  }
};

struct Sqlite {
  std::string Path = TempPath("sqlite.db");
  sqlite3* Db = nullptr;

  Sqlite() {
    std::filesystem::remove(Path);
    sqlite3_open(Path.c_str(), &Db);
    // Code INTEGER PRIMARY KEY makes Code SQLite's rowid. I_Ventilation is the counterpart of the
    // engine's secondary index on the same column.
    Exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
         "CREATE TABLE Ventilation(Code INTEGER PRIMARY KEY, CodeVentilation INTEGER, "
         "Libelle TEXT, Montant REAL); CREATE INDEX I_Ventilation ON Ventilation(CodeVentilation);");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO Ventilation VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    Exec("BEGIN");
    for (const int32_t r : RowOrder()) {
      const std::string label = "Ligne " + std::to_string(r);
      sqlite3_bind_int(insert, 1, r);
      sqlite3_bind_int(insert, 2, r / kRowsPerKey);
      // SQLITE_TRANSIENT makes SQLite copy the text, because label is destroyed at the end of each
      // loop pass.
      sqlite3_bind_text(insert, 3, label.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, r * 0.25);
      Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert failed");
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  ~Sqlite() {
    sqlite3_close(Db);
    std::filesystem::remove(Path);
  }
  void Exec(const char* sql) {
    // Failures carry SQLite's own error message rather than the SQL text.
    Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(Db));
  }
};

// Every lookup reads each column of its rows.
void EngineLookups(Engine& engine, const std::vector<int32_t>& keys) {
  // The cursor is opened once on the index whose leading column the filter tests. Each key only
  // activates a new filter on it.
  auto cursor = engine.Open("I_Ventilation");
  std::vector<uint8_t> row = cursor->AllocateRecordBuffer();
  double sum = 0;
  int64_t found = 0;
  char label[48];
  for (const int32_t k : keys) {
    // The filter text is rebuilt for each key, for example "CodeVentilation = 17".
    ActivateCursorFilter(*cursor, "CodeVentilation = " + std::to_string(k), false, true);
    // After InternalFirst, each grmNext call yields the next row that passes the filter until the
    // result is no longer grrOK.
    cursor->InternalFirst();
    while (cursor->GetRecordBuffer(row.data(), grmNext) == grrOK) {
      int32_t code = 0, split = 0;
      double amount = 0;
      cursor->GetFieldData(0, &code, row.data());
      cursor->GetFieldData(1, &split, row.data());
      // The 48-byte buffer is larger than the 40-character Libelle field.
      cursor->GetFieldData(2, label, row.data());
      cursor->GetFieldData(3, &amount, row.data());
      sum += code + split + amount + label[0];
      ++found;
    }
  }
  benchmark::DoNotOptimize(sum);
  Check(found == g_lookups * kRowsPerKey, "engine lookups missed rows");
}

void SqliteLookups(Sqlite& db, const std::vector<int32_t>& keys) {
  double sum = 0;
  int64_t found = 0;
  for (const int32_t k : keys) {
    // The key is written into the SQL text, not bound, so SQLite prepares a new statement for each
    // lookup, just as the engine parses a new filter text.
    const std::string sql =
        "SELECT Code, CodeVentilation, Libelle, Montant FROM Ventilation WHERE CodeVentilation = " +
        std::to_string(k);
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db.Db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK, "sqlite prepare");
    while (sqlite3_step(s) == SQLITE_ROW) {
      sum += sqlite3_column_int(s, 0) + sqlite3_column_int(s, 1) + sqlite3_column_double(s, 3) +
             sqlite3_column_text(s, 2)[0];
      ++found;
    }
    sqlite3_finalize(s);
  }
  benchmark::DoNotOptimize(sum);
  Check(found == g_lookups * kRowsPerKey, "sqlite lookups missed rows");
}

std::unique_ptr<Engine> g_engine;
std::unique_ptr<Sqlite> g_sqlite;

void RunOne(benchmark::State& state, int side) {
  // The keys are regenerated outside the timed region, and so is the filling below.
  const std::vector<int32_t> keys = Lookups();
  // Filling is not measured.
  if (side == 0 && !g_engine) g_engine = std::make_unique<Engine>();
  if (side == 1 && !g_sqlite) g_sqlite = std::make_unique<Sqlite>();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Only this call is timed. Its time is reported through SetIterationTime, and Iterations(1)
    // gives one pass per registration.
    side == 0 ? EngineLookups(*g_engine, keys) : SqliteLookups(*g_sqlite, keys);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_seconds[side].push_back(seconds);
    state.SetIterationTime(seconds);
  }
  // The rate uses the time of the run's single iteration.
  state.counters["lookups/s"] = static_cast<double>(g_lookups) / seconds;
}

// The vector is taken by value, so the caller's copy stays unsorted. With an even count the upper
// middle is taken: {1, 2, 3, 4} gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      // The floor of kRowsPerKey keeps g_rows / kRowsPerKey at 1 or more for the modulus in
      // Lookups. For example, --rows 3 becomes 5.
      g_rows = std::max<int64_t>(kRowsPerKey, std::atoll(argv[++i]));
      continue;
    }
    if (std::strcmp(argv[i], "--lookups") == 0 && i + 1 < argc) {
      g_lookups = std::max<int64_t>(1, std::atoll(argv[++i]));
      continue;
    }
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      g_repeat = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    args.push_back(argv[i]);
  }
  // Only arguments not consumed above reach Google Benchmark.
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // The sides alternate, so that both meet the same machine load.
  for (int repeat = 0; repeat < g_repeat; ++repeat)
    for (int side = 0; side < 2; ++side)
      benchmark::RegisterBenchmark(side == 0 ? "filter/engine" : "filter/sqlite",
                                   [side](benchmark::State& s) { RunOne(s, side); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Resetting both sides deletes their files before the report.
  g_engine.reset();
  g_sqlite.reset();
  // When a benchmark filter left out one side, there is nothing to pair.
  if (g_seconds[0].empty() || g_seconds[1].empty()) return 0;

  // Each engine run against the SQLite run of the same repetition.
  std::vector<double> ratios;
  std::printf("filter ratio by repetition:");
  for (size_t i = 0; i < std::min(g_seconds[0].size(), g_seconds[1].size()); ++i) {
    // This divides SQLite's time by the engine's, so a value above 1 means the engine was faster:
    // 0.8 s over 0.4 s prints 2.00. The i-th run of each side belongs to the same repetition,
    // because the sides were registered alternately.
    ratios.push_back(g_seconds[1][i] / g_seconds[0][i]);
    std::printf(" %.2f", ratios.back());
  }
  const double n = static_cast<double>(g_lookups);
  // Each rate is a side's lookups over its median run. The ratio is the median of the paired
  // ratios, not a ratio of the two medians.
  std::printf("\nfilter: engine %.0f/s, sqlite %.0f/s, ratio %.2f\n", n / Median(g_seconds[0]),
              n / Median(g_seconds[1]), Median(ratios));
  return 0;
}
