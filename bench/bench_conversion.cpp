// Whole conversions of sample dossiers (multi-currency) side by side with SQLite. For each size:
//   engine: the wizard's run without a window (template copy, the sixteen steps, the check and
//           the atomic publish), timed from start to the published file; its rows written are
//           the rows the new dossier holds; its peak RSS is that of a child process that does
//           nothing else;
//   sqlite: the same rows, read back from the converted dossier, inserted into tables with the
//           same fields and indexes, one row per transaction (synchronous=OFF,
//           journal_mode=MEMORY); only the inserts are timed.
// Sample dossiers are written by another child first, so that neither the generator's memory
// nor the reading back counts against the conversion.
//
// build/release/bin/bench_conversion [--sizes 10000,100000,1000000] [--keep DIR]
// Ends with one line per size:
//   conversion <N> ops: engine <rows/s>, sqlite <rows/s>, ratio <R>, <S> s, peak RSS <M> MB
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/dossier_schema.h"
#include "conversion/run/conversion_run.h"
#include "conversion/run/run_view.h"
#include "conversion/steps/conversion_steps.h"
#include "engine/api/database.h"
#include "engine/api/field.h"
#include "engine/api/table.h"
#include "tools/lib/dossier_sample.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Prints the message and exits with status 1 at once, without removing the working folder.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_conversion: %s\n", what.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The run reports to nobody: no pauses, no questions, errors on standard error.
class SilentView : public conversion::run::RunView {
 public:
  // Every progress callback does nothing; AskCancel and AskRepair answer false, so the run is
  // never cancelled and no repair is accepted.
  void StepStarted(const conversion::run::StepInfo&) override {}
  void RecordCount(std::int64_t) override {}
  void RecordPosition(std::int64_t) override {}
  void StepDone(int) override {}
  void EndTexts(std::string_view, bool) override {}
  void ProcessMessages() override {}
  void Pause(int) override {}
  void WaitCursor(bool) override {}
  bool AskCancel() override { return false; }
  bool AskRepair(std::string_view) override { return false; }
  void ShowError(std::string_view instruction, std::string_view content) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(instruction.size()), instruction.data(),
                 static_cast<int>(content.size()), content.data());
  }
};

class LocalClock : public conversion::run::Clock {
 public:
  // Answers the system clock's time.
  double Now() const override { return system_.Now(); }

 private:
  conversion::run::SystemClock system_;
};

// Runs `work` in a child process; answers what it wrote to its pipe and its peak RSS in KB.
struct ChildResult {
  std::string output;
  long peak_rss_kb = 0;
  double cpu_seconds = 0;  // user and system: on a busy machine the honest part of the time
};

// The parent reads the pipe to end of file before waiting, so a child writing more than the pipe
// holds cannot block; wait4 then gives the child's exit status and its own resource usage. A
// failed pipe, fork or child ends the program.
ChildResult in_child(const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) fail("pipe");
  // Flushing first keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  // In the child: run the work, send its text, and leave with _exit, which skips atexit handlers
  // and static destructors.
  if (pid == 0) {
    ::close(pipe_fds[0]);
    int status = 0;
    try {
      const std::string out = work();
      // A short write counts as a failure.
      if (::write(pipe_fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        status = 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_conversion (child): %s\n", e.what());
      status = 1;
    }
    ::close(pipe_fds[1]);
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  char buffer[4096];
  // Reaches end of file once the child's write end is closed, since the parent closed its own just
  // above.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fail("a child process failed");
  }
  // On Linux ru_maxrss is in kilobytes.
  result.peak_rss_kb = usage.ru_maxrss;
  // 2 s and 500000 us give 2.5 s.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return result;
}

// --- SQLite side --------------------------------------------------------------------------------

class Sqlite {
 public:
  // Removes any earlier file so each run starts from empty tables; synchronous=OFF skips disk
  // syncs and journal_mode=MEMORY keeps the rollback journal in memory.
  explicit Sqlite(const std::string& path) {
    fs::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("sqlite open");
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
  }
  ~Sqlite() { sqlite3_close(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // Any failure ends the program with the SQL text and SQLite's message.
  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      fail(sql + ": " + sqlite3_errmsg(db_));
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      fail(sql + ": " + sqlite3_errmsg(db_));
    }
    return statement;
  }
  const char* Error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// Integers and logicals map to INTEGER, numbers, currency, dates and times to REAL, blobs and
// bytes to BLOB, everything else to TEXT; bind picks its binding by these same strings.
const char* sqlite_type(const conversion::FieldDecl& field) {
  using conversion::TypeFamily;
  switch (conversion::type_info(field.type)->family) {
    case TypeFamily::kInteger:
    case TypeFamily::kLogical:
      return "INTEGER";
    case TypeFamily::kFloat:
    case TypeFamily::kCurrency:
    case TypeFamily::kDate:
    case TypeFamily::kTime:
    case TypeFamily::kDateTime:
      return "REAL";
    case TypeFamily::kBlob:
    case TypeFamily::kBytes:
      return "BLOB";
    default:
      return "TEXT";
  }
}

// The template's tables and indexes in SQLite.
void create_sqlite_schema(Sqlite& db) {
  // Each table becomes a CREATE TABLE with quoted names, e.g. CREATE TABLE "T" ("a" INTEGER, "b"
  // TEXT); each index is named table_index, and primary or unique indexes become UNIQUE.
  for (const conversion::TableDecl& table : conversion::new_dossier_schema().tables) {
    std::string columns;
    for (const conversion::FieldDecl& field : table.fields) {
      columns += fmt::format("{}\"{}\" {}", columns.empty() ? "" : ", ", field.name,
                             sqlite_type(field));
    }
    db.Exec(fmt::format("CREATE TABLE \"{}\" ({})", table.name, columns));
    for (const conversion::IndexDecl& index : table.indexes) {
      std::string keys;
      for (const conversion::IndexColumnDecl& column : index.columns) {
        // A key column reads e.g. "Name" COLLATE NOCASE DESC.
        keys += fmt::format("{}\"{}\"{}{}", keys.empty() ? "" : ", ", column.field,
                            column.case_insensitive ? " COLLATE NOCASE" : "",
                            column.descending ? " DESC" : "");
      }
      db.Exec(fmt::format("CREATE {}INDEX \"{}_{}\" ON \"{}\" ({})",
                          index.unique || index.primary ? "UNIQUE " : "", table.name, index.name,
                          table.name, keys));
    }
  }
}

// Null fields bind SQL NULL; otherwise the column type picks the accessor. Blobs and text use
// SQLITE_TRANSIENT because the vector and string are locals gone before the step.
void bind(sqlite3_stmt* insert, int column, const conversion::FieldDecl& decl,
          const vod::TVODField& field) {
  if (field.IsNull()) {
    sqlite3_bind_null(insert, column);
    return;
  }
  const std::string type = sqlite_type(decl);
  if (type == "INTEGER") {
    sqlite3_bind_int64(insert, column, field.AsInteger());
  } else if (type == "REAL") {
    sqlite3_bind_double(insert, column, field.AsFloat());
  } else if (type == "BLOB") {
    const std::vector<std::uint8_t> bytes = field.AsBytes();
    sqlite3_bind_blob(insert, column, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  } else {
    const std::string text = field.AsString();
    sqlite3_bind_text(insert, column, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
}

// rows counts every row copied, across all tables.
struct SqliteRun {
  std::int64_t rows = 0;
  double seconds = 0;  // the inserts only
};

// Every row of the converted dossier into SQLite; the reading is not timed.
SqliteRun insert_into_sqlite(const std::string& dossier, const std::string& sqlite_path) {
  // The SQLite file is recreated, then the converted dossier is opened through the engine under
  // the database name each table below refers to; tables are read read-only in schema order.
  Sqlite db(sqlite_path);
  create_sqlite_schema(db);
  vod::TVODDatabase component(nullptr, "dbBench");
  component.SetDatabaseName("dbnBench");
  component.SetDatabaseFileName(dossier);
  component.Open();
  SqliteRun run;
  for (const conversion::TableDecl& decl : conversion::new_dossier_schema().tables) {
    vod::TVODTable table;
    table.SetDatabaseName("dbnBench");
    table.SetTableName(decl.name);
    table.SetReadOnly(true);
    table.Open();
    // Field pointers, column names and placeholders follow decl.fields, so parameter i+1 binds
    // field i.
    std::vector<const vod::TVODField*> fields;
    std::string names, marks;
    for (const conversion::FieldDecl& field : decl.fields) {
      fields.push_back(&table.FieldByName(field.name));
      names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", field.name);
      marks += marks.empty() ? "?" : ", ?";
    }
    sqlite3_stmt* insert =
        db.Prepare(fmt::format("INSERT INTO \"{}\" ({}) VALUES ({})", decl.name, names, marks));
    for (table.First(); !table.Eof(); table.Next()) {
      // Only binding, the step and the reset are timed; moving to the next row is not.
      const Clock::time_point start = Clock::now();
      // One row per transaction: SQLite's autocommit.
      for (std::size_t i = 0; i < fields.size(); ++i) {
        bind(insert, static_cast<int>(i + 1), decl.fields[i], *fields[i]);
      }
      // Anything but DONE, such as a UNIQUE violation, ends the program.
      if (sqlite3_step(insert) != SQLITE_DONE) fail(std::string("sqlite insert: ") + db.Error());
      sqlite3_reset(insert);
      run.seconds += seconds_since(start);
      ++run.rows;
    }
    sqlite3_finalize(insert);
  }
  component.Close();
  return run;
}

// --- Engine side --------------------------------------------------------------------------------

struct EngineRun {
  double seconds = 0;
  double cpu_seconds = 0;
  long peak_rss_kb = 0;
};

// Deletes the target, then runs the whole conversion in a child so the peak RSS is the
// conversion's own. The child times from constructing the run to the end of Execute and sends the
// seconds back as text; a failed outcome throws, which fails the child and the program.
EngineRun convert(const fs::path& old_dossier, const fs::path& target) {
  fs::remove(target);
  const ChildResult child = in_child([&] {
    SilentView view;
    LocalClock clock;
    conversion::run::ConversionKit kit = conversion::steps::engine_kit();
    // The kit's settings are copied and only the two paths replaced.
    conversion::run::RunSettings settings = kit.settings;
    settings.old_dossier = old_dossier;
    settings.target = target;
    const Clock::time_point start = Clock::now();
    conversion::run::ConversionRun run(settings, view, *kit.databases, std::move(kit.steps),
                                       clock);
    const conversion::run::RunOutcome outcome = run.Execute();
    const double seconds = seconds_since(start);
    if (!outcome.Succeeded()) throw std::runtime_error("conversion failed: " + outcome.message);
    // fmt's default formatting of a double round-trips, so stod in the parent gets the same value.
    return fmt::format("{}", seconds);
  });
  return {std::stod(child.output), child.cpu_seconds, child.peak_rss_kb};
}

// A fixed seed makes each size produce the same dossier on every run.
void write_sample(const fs::path& file, std::int64_t operations) {
  in_child([&] {
    tools::SampleOptions options;
    options.seed = 1;
    options.operations = operations;
    options.multi_currency = true;
    tools::write_sample(file.string(), options);
    // Nothing to report: the output is empty.
    return std::string();
  });
}

// Splits on commas: "10,200" gives 10 and 200. An empty part, as in "10,,20" or after a trailing
// comma, or any character other than a digit, fails the program; 0 is accepted.
std::vector<std::int64_t> parse_sizes(const std::string& text) {
  std::vector<std::int64_t> sizes;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    // With no comma left, npos as the length takes the rest of the text.
    const std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) {
      fail("--sizes takes numbers separated by commas");
    }
    sizes.push_back(std::stoll(part));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return sizes;
}

}  // namespace

// Any argument other than the two options with a value prints the usage and exits.
int main(int argc, char** argv) {
  std::vector<std::int64_t> sizes{10000, 100000, 1000000};
  fs::path folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else if (arg == "--keep" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      fail("usage: bench_conversion [--sizes N,N,...] [--keep DIR]");
    }
  }
  const bool keep = !folder.empty();
  // Without --keep, a folder named after the pid in the temporary directory is used and removed at
  // the end.
  if (!keep) folder = fs::temp_directory_path() / fmt::format("bench_conversion_{}", ::getpid());
  fs::create_directories(folder);

  std::vector<std::string> summary;
  // Per size: write the sample, convert it, copy the result into SQLite, report, and clean up.
  for (const std::int64_t n : sizes) {
    const fs::path old_dossier = folder / fmt::format("sample_{}.tvx", n);
    const fs::path new_dossier = folder / fmt::format("sample_{}.tvd", n);
    write_sample(old_dossier, n);
    const EngineRun engine = convert(old_dossier, new_dossier);
    const SqliteRun sqlite = insert_into_sqlite(new_dossier.string(),
                                                (folder / fmt::format("sample_{}.db", n)).string());
    // Both rates divide the rows the converted dossier holds, so the engine is credited with the
    // same rows SQLite inserts.
    const double engine_rate = static_cast<double>(sqlite.rows) / engine.seconds;
    const double sqlite_rate = static_cast<double>(sqlite.rows) / sqlite.seconds;
    // 524288 KB is 512.0 MB.
    const double peak_mb = static_cast<double>(engine.peak_rss_kb) / 1024.0;
    // Microseconds per operation: 2.5 s over 100000 operations is 25 us.
    std::printf("%lld operations: %lld rows written; engine %.3f s, %.3f s of CPU (%.0f rows/s, "
                "%.2f us per operation, peak RSS %.1f MB); sqlite inserts %.3f s (%.0f rows/s)\n",
                static_cast<long long>(n), static_cast<long long>(sqlite.rows), engine.seconds,
                engine.cpu_seconds, engine_rate, engine.seconds * 1e6 / static_cast<double>(n),
                peak_mb, sqlite.seconds, sqlite_rate);
    // Flushed so each size's line appears before the next, possibly long, size starts.
    std::fflush(stdout);
    summary.push_back(fmt::format(
        "conversion {} ops: engine {:.0f}, sqlite {:.0f}, ratio {:.2f}, {:.2f} s, peak RSS {:.1f} MB",
        n, engine_rate, sqlite_rate, engine_rate / sqlite_rate, engine.seconds, peak_mb));
    // Files are removed per size, so the disk holds only one size's files at a time.
    if (!keep) {
      fs::remove(old_dossier);
      fs::remove(new_dossier);
      fs::remove(folder / fmt::format("sample_{}.db", n));
    }
  }
  // The summary lines come last, one per size, in the order given.
  for (const std::string& line : summary) std::printf("%s\n", line.c_str());
  if (!keep) fs::remove_all(folder);
  return 0;
}
