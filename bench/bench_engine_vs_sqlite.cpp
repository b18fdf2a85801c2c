// Rows through cursors side by side with SQLite, and through the table datasets the program
// uses (TVODTable, its fields by name), on the same rows (an integer key, a date, a 40-character
// label, two doubles, a 200-byte memo) with the same three indexes (the key, the label, the
// date):
//   insert: one post at a time, each committed to the file without a sync, against SQLite
//           inserting one row per transaction with synchronous=OFF and journal_mode=MEMORY;
//   scan:   every row in label order, against SELECT ... ORDER BY label;
//   findkey: random keys looked up and their rows read, against point SELECTs by key.
//
// The three workloads run as a block on a new file, the engine's block, SQLite's and the
// datasets' in turn, --repeat times (3 by default). Alternating keeps a slow spell of a shared
// machine from falling on one side only: the ratio of a workload is the median of the ratios of
// each repetition's runs, and the rates shown are each side's median run. The datasets' cost is
// the median of their time over the cursors' time in each repetition. The engine's peak memory
// is taken before SQLite first runs.
//
// build/release/bin/bench_engine_vs_sqlite [--rows N] [--repeat N] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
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

#include "engine/api/database.h"
#include "engine/api/table.h"
#include "engine/table/base_session.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/local_cursor.h"
#include "engine/table/table_metadata.h"

namespace {

using namespace vod;
using Clock = std::chrono::steady_clock;

int64_t g_rows = 100000;
int g_repeat = 3;

struct Row {
  int32_t Key;
  double Date;
  std::string Label;
  double A, B;
  std::string Memo;
};

std::vector<Row> g_data;              // in insertion order (keys shuffled)
std::vector<int32_t> g_lookups;       // random keys to find
enum Side { kCursors, kSqlite, kDatasets, kSides };
std::vector<double> g_seconds[3][kSides];  // workload x side: one entry per run
long g_engineRssKB = 0;

void MakeData() {
  std::mt19937_64 rng(7);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  g_data.resize(static_cast<size_t>(g_rows));
  for (int64_t i = 0; i < g_rows; ++i) {
    Row& r = g_data[static_cast<size_t>(i)];
    r.Key = static_cast<int32_t>(i + 1);
    r.Date = 40000 + static_cast<double>(rng() % 3650);
    r.Label.resize(40);
    for (char& c : r.Label) c = kLetters[rng() % 26];
    r.A = static_cast<double>(rng() % 1000000) / 100;
    r.B = static_cast<double>(rng() % 1000000) / 100;
    r.Memo.resize(200);
    for (char& c : r.Memo) c = kLetters[rng() % 26];
  }
  std::shuffle(g_data.begin(), g_data.end(), rng);
  g_lookups.resize(static_cast<size_t>(g_rows));
  for (int32_t& k : g_lookups) k = static_cast<int32_t>(rng() % static_cast<uint64_t>(g_rows)) + 1;
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("bench_engine_") + std::to_string(::getpid()) + "_" + name))
      .string();
}

// ---------------------------------------------------------------------------------------------
// Engine

std::vector<TVODDatasetFieldDef> TableFields() {
  std::vector<TVODDatasetFieldDef> fields(6);
  const std::pair<const char*, TVODAdvancedFieldType> columns[] = {
      {"K", aftInteger}, {"D", aftDate},   {"Label", aftString},
      {"A", aftDouble},  {"B", aftDouble}, {"Memo", aftMemo}};
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].Name = columns[i].first;
    fields[i].DataType = columns[i].second;
  }
  fields[2].Size = 40;
  return fields;
}

std::vector<TVODDatasetIndexDef> TableIndexes() {
  std::vector<TVODDatasetIndexDef> indexes(3);
  indexes[0].Name = "PK_T";
  indexes[0].Fields = {"K"};
  indexes[0].Primary = true;
  indexes[1].Name = "IX_Label";
  indexes[1].Fields = {"Label"};
  indexes[2].Name = "IX_Date";
  indexes[2].Fields = {"D"};
  return indexes;
}

struct Engine {
  std::string Path = TempPath("engine.vdb");
  std::unique_ptr<TVODDiskDatabaseData> Data;
  TVODBaseSession Session;

  Engine() {
    std::filesystem::remove(Path);
    TVODDiskDatabaseData(Path).CreateDatabase();
    Data = std::make_unique<TVODDiskDatabaseData>(Path);
    Session.FSessionID = Data->ConnectSession(false, false).SessionID;
    TVODFieldDefs f;
    TVODIndexDefs i;
    TVODConstraintDefs c;
    BuildDefinitionsFromDataset(TableFields(), TableIndexes(), f, i, c);
    TVODLocalCursor cursor(*Data, Session);
    cursor.FTableName = "T";
    cursor.CreateTable(f, i, c);
  }
  ~Engine() {
    Data.reset();
    std::filesystem::remove(Path);
  }
  std::unique_ptr<TVODLocalCursor> Open(const char* index) {
    auto cursor = std::make_unique<TVODLocalCursor>(*Data, Session);
    cursor->FTableName = "T";
    cursor->FIndexName = index;
    cursor->OpenTableByFieldDefs();
    return cursor;
  }
};

std::unique_ptr<Engine> g_engine;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Reads every column of a row, the memo through a blob stream.
double Consume(TVODLocalCursor& c, uint8_t* row, std::string& memo) {
  double sum = 0;
  int32_t key = 0;
  double value = 0;
  char label[48];
  c.GetFieldData(0, &key, row);
  c.GetFieldData(1, &value, row);
  sum += key + value;
  c.GetFieldData(2, label, row);
  c.GetFieldData(3, &value, row);
  sum += value + label[0];
  c.GetFieldData(4, &value, row);
  sum += value;
  TVODStream& s = c.InternalCreateBlobStream(row, 5, bomRead);
  memo.resize(static_cast<size_t>(s.GetSize()));
  s.Read(memo.data(), s.GetSize());
  c.InternalCloseBLOB(5);
  return sum + static_cast<double>(memo.size());
}

void EngineInsert() {
  g_engine.reset();  // a new file each run, under the same name
  g_engine = std::make_unique<Engine>();
  auto c = g_engine->Open("");
  std::vector<uint8_t> row = c->AllocateRecordBuffer();
  TVODVariant date;
  for (const Row& r : g_data) {
    c->InternalInitRecord(row.data(), true);
    c->SetFieldData(0, &r.Key, row.data());
    date.SetAsTDate(r.Date);
    c->SetFieldValue(1, date, row.data());
    c->SetFieldData(2, r.Label.c_str(), row.data());
    c->SetFieldData(3, &r.A, row.data());
    c->SetFieldData(4, &r.B, row.data());
    c->InternalCreateBlobStream(row.data(), 5, bomWrite)
        .Write(r.Memo.data(), static_cast<int64_t>(r.Memo.size()));
    c->InternalCloseBLOB(5);
    c->InternalPost(row.data(), true, nullptr);
    Check(c->FErrorCode == 0, "engine insert failed");
  }
}

void EngineScan() {
  auto c = g_engine->Open("IX_Label");
  std::vector<uint8_t> row = c->AllocateRecordBuffer();
  std::string memo;
  int64_t n = 0;
  double sum = 0;
  c->InternalFirst();
  while (c->GetRecordBuffer(row.data(), grmNext) == grrOK) {
    sum += Consume(*c, row.data(), memo);
    ++n;
  }
  benchmark::DoNotOptimize(sum);
  Check(n == g_rows, "engine scan missed rows");
}

void EngineFindKey() {
  auto c = g_engine->Open("PK_T");
  std::vector<uint8_t> key = c->AllocateKeyRecordBuffer(), row = c->AllocateRecordBuffer();
  std::string memo;
  double sum = 0;
  for (const int32_t k : g_lookups) {
    c->InternalInitKeyBuffer(key.data());
    c->SetFieldData(0, &k, key.data());
    Check(c->FindKey(key.data(), 1, scEqual), "engine key not found");
    Check(c->GetRecordBuffer(row.data(), grmCurrent) == grrOK, "engine row not read");
    sum += Consume(*c, row.data(), memo);
  }
  benchmark::DoNotOptimize(sum);
}

// The process's peak memory, taken once before SQLite's first run: the engine's alone.
void RecordEngineMemory() {
  if (g_engineRssKB != 0) return;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  g_engineRssKB = usage.ru_maxrss;
}

// ---------------------------------------------------------------------------------------------
// Datasets

struct Datasets {
  std::string Path = TempPath("dataset.vdb");
  std::unique_ptr<TVODDatabase> Database;

  Datasets() {
    std::filesystem::remove(Path);
    Database = std::make_unique<TVODDatabase>();
    Database->SetDatabaseName("dbnBench");
    Database->SetDatabaseFileName(Path);
    Database->CreateDatabase();
    Database->Open();
    TVODTable table;
    table.SetDatabaseName("dbnBench");
    table.SetTableName("T");
    table.CreateTable(TableFields(), TableIndexes());
  }
  ~Datasets() {
    Database.reset();
    std::filesystem::remove(Path);
  }
  std::unique_ptr<TVODTable> Open(const char* index) {
    auto table = std::make_unique<TVODTable>();
    table->SetDatabaseName("dbnBench");
    table->SetTableName("T");
    table->SetIndexName(index);
    table->Open();
    return table;
  }
};

std::unique_ptr<Datasets> g_datasets;

// The fields of a table dataset, looked up once as the conversion's loops do.
struct TableFieldsOf {
  explicit TableFieldsOf(TVODTable& t)
      : K(t.FieldByName("K")), D(t.FieldByName("D")), Label(t.FieldByName("Label")),
        A(t.FieldByName("A")), B(t.FieldByName("B")), Memo(t.FieldByName("Memo")) {}
  TVODField &K, &D, &Label, &A, &B, &Memo;

  double Consume() const {
    const std::string label = Label.AsString();
    const std::vector<uint8_t> memo = Memo.AsBytes();
    return static_cast<double>(K.AsInteger()) + D.AsDateTime() + label[0] + A.AsFloat() +
           B.AsFloat() + static_cast<double>(memo.size());
  }
};

void DatasetInsert() {
  g_datasets.reset();
  g_datasets = std::make_unique<Datasets>();
  auto t = g_datasets->Open("");
  const TableFieldsOf f(*t);
  std::vector<uint8_t> memo;
  for (const Row& r : g_data) {
    t->Insert();
    f.K.SetAsInteger(r.Key);
    f.D.SetAsDateTime(r.Date);
    f.Label.SetAsString(r.Label);
    f.A.SetAsFloat(r.A);
    f.B.SetAsFloat(r.B);
    memo.assign(r.Memo.begin(), r.Memo.end());
    f.Memo.SetAsBytes(memo);
    t->Post();
  }
}

void DatasetScan() {
  auto t = g_datasets->Open("IX_Label");
  const TableFieldsOf f(*t);
  int64_t n = 0;
  double sum = 0;
  for (; !t->Eof(); t->Next()) {
    sum += f.Consume();
    ++n;
  }
  benchmark::DoNotOptimize(sum);
  Check(n == g_rows, "dataset scan missed rows");
}

void DatasetFindKey() {
  auto t = g_datasets->Open("PK_T");
  const TableFieldsOf f(*t);
  double sum = 0;
  for (const int32_t k : g_lookups) {
    Check(t->FindKey({k}), "dataset key not found");
    sum += f.Consume();
  }
  benchmark::DoNotOptimize(sum);
}

// ---------------------------------------------------------------------------------------------
// SQLite

struct Sqlite {
  std::string Path = TempPath("sqlite.db");
  sqlite3* Db = nullptr;

  Sqlite() {
    std::filesystem::remove(Path);
    Check(sqlite3_open(Path.c_str(), &Db) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec("CREATE TABLE t(k INTEGER NOT NULL, d REAL, label TEXT, a REAL, b REAL, memo BLOB)");
    Exec("CREATE UNIQUE INDEX pk_t ON t(k)");
    Exec("CREATE INDEX ix_label ON t(label)");
    Exec("CREATE INDEX ix_date ON t(d)");
  }
  ~Sqlite() {
    sqlite3_close(Db);
    std::filesystem::remove(Path);
  }
  void Exec(const char* sql) const {
    Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
  }
  sqlite3_stmt* Prepare(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(Db, sql, -1, &statement, nullptr) == SQLITE_OK, sql);
    return statement;
  }
};

std::unique_ptr<Sqlite> g_sqlite;

double ConsumeSqlite(sqlite3_stmt* s) {
  double sum = sqlite3_column_int(s, 0) + sqlite3_column_double(s, 1);
  const unsigned char* label = sqlite3_column_text(s, 2);
  sum += label ? label[0] : 0;
  sum += sqlite3_column_double(s, 3) + sqlite3_column_double(s, 4);
  const void* memo = sqlite3_column_blob(s, 5);
  sum += memo ? sqlite3_column_bytes(s, 5) : 0;
  return sum;
}

void SqliteInsert() {
  g_sqlite.reset();
  g_sqlite = std::make_unique<Sqlite>();
  sqlite3_stmt* insert = g_sqlite->Prepare("INSERT INTO t VALUES(?,?,?,?,?,?)");
  for (const Row& r : g_data) {  // autocommit: one transaction per row
    sqlite3_bind_int(insert, 1, r.Key);
    sqlite3_bind_double(insert, 2, r.Date);
    sqlite3_bind_text(insert, 3, r.Label.c_str(), 40, SQLITE_STATIC);
    sqlite3_bind_double(insert, 4, r.A);
    sqlite3_bind_double(insert, 5, r.B);
    sqlite3_bind_blob(insert, 6, r.Memo.data(), static_cast<int>(r.Memo.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

void SqliteScan() {
  sqlite3_stmt* s = g_sqlite->Prepare("SELECT k, d, label, a, b, memo FROM t ORDER BY label");
  int64_t n = 0;
  double sum = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    sum += ConsumeSqlite(s);
    ++n;
  }
  sqlite3_finalize(s);
  benchmark::DoNotOptimize(sum);
  Check(n == g_rows, "sqlite scan missed rows");
}

void SqliteFindKey() {
  sqlite3_stmt* s = g_sqlite->Prepare("SELECT k, d, label, a, b, memo FROM t WHERE k = ?");
  double sum = 0;
  for (const int32_t k : g_lookups) {
    sqlite3_bind_int(s, 1, k);
    Check(sqlite3_step(s) == SQLITE_ROW, "sqlite key not found");
    sum += ConsumeSqlite(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  benchmark::DoNotOptimize(sum);
}

struct Workload {
  const char* Name;
  void (*Run[kSides])();
};
const Workload kWorkloads[] = {
    {"insert", {EngineInsert, SqliteInsert, DatasetInsert}},
    {"scan", {EngineScan, SqliteScan, DatasetScan}},
    {"findkey", {EngineFindKey, SqliteFindKey, DatasetFindKey}},
};
const char* const kSideNames[kSides] = {"/engine", "/sqlite", "/dataset"};

bool TableReady(int side) {
  if (side == kCursors) return g_engine != nullptr;
  if (side == kSqlite) return g_sqlite != nullptr;
  return g_datasets != nullptr;
}

void RunOne(benchmark::State& state, int workload, int side) {
  if (side == kSqlite) RecordEngineMemory();
  // Only one side's file is open at a time.
  if (side != kCursors) g_engine.reset();
  if (side != kSqlite) g_sqlite.reset();
  if (side != kDatasets) g_datasets.reset();
  // A filtered run that skips the insert still needs the filled table: fill it untimed.
  if (workload != 0 && !TableReady(side)) kWorkloads[0].Run[side]();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    kWorkloads[workload].Run[side]();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_seconds[workload][side].push_back(seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["rows/s"] = static_cast<double>(g_rows) / seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each run of one side against the other side's run of the same repetition, a few seconds
// later: the other's time over this one's.
std::vector<double> PairedRatios(int workload, int side, int other) {
  const std::vector<double>& mine = g_seconds[workload][side];
  const std::vector<double>& theirs = g_seconds[workload][other];
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i)
    ratios.push_back(theirs[i] / mine[i]);
  return ratios;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      g_rows = std::max<int64_t>(1, std::atoll(argv[++i]));
      continue;
    }
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      g_repeat = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MakeData();
  for (int repeat = 0; repeat < g_repeat; ++repeat)
    for (int side = 0; side < kSides; ++side)
      for (int w = 0; w < 3; ++w)
        benchmark::RegisterBenchmark(
            (std::string(kWorkloads[w].Name) + kSideNames[side]).c_str(),
            [w, side](benchmark::State& s) { RunOne(s, w, side); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RecordEngineMemory();
  g_engine.reset();
  g_sqlite.reset();
  g_datasets.reset();

  const double n = static_cast<double>(g_rows);
  for (int w = 0; w < 3; ++w) {
    if (g_seconds[w][kCursors].empty() || g_seconds[w][kSqlite].empty()) continue;
    std::printf("%s ratio by repetition:", kWorkloads[w].Name);
    for (const double r : PairedRatios(w, kCursors, kSqlite)) std::printf(" %.2f", r);
    std::printf("\n");
  }
  for (int w = 0; w < 3; ++w) {
    if (g_seconds[w][kCursors].empty() || g_seconds[w][kSqlite].empty()) continue;
    std::printf("%s: engine %.0f/s, sqlite %.0f/s, ratio %.2f\n", kWorkloads[w].Name,
                n / Median(g_seconds[w][kCursors]), n / Median(g_seconds[w][kSqlite]),
                Median(PairedRatios(w, kCursors, kSqlite)));
  }
  for (int w = 0; w < 3; ++w) {
    if (g_seconds[w][kCursors].empty() || g_seconds[w][kDatasets].empty()) continue;
    // The cursors' time over the datasets': below 1 by the datasets' cost.
    std::vector<double> costs;
    for (const double r : PairedRatios(w, kDatasets, kCursors)) costs.push_back(1 / r);
    std::printf("%s: datasets %.0f/s, %+.1f %% over cursors\n", kWorkloads[w].Name,
                n / Median(g_seconds[w][kDatasets]), (Median(costs) - 1) * 100);
  }
  std::printf("engine peak RSS: %ld MB\n", g_engineRssKB / 1024);
  return 0;
}
