// tvx2tvd's command line, messages and exit statuses over the run with plain-file databases;
// the program itself on a real dossier is tested with the steps.
#include "tools/lib/batch_converter.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <sstream>

#include "conversion/run/table_step.h"
#include "tests/conversion/run/run_test_support.h"

namespace {

namespace fs = std::filesystem;
using conversion::run::ConversionRun;
using runtest::read_file;
using runtest::write_file;

// Runs run_batch_converter in process, capturing its messages in err and recording each requested
// pause instead of sleeping.
class BatchConverter : public ::testing::Test {
 protected:
  // Builds 16 steps. Each announces itself, then runs the test's override from custom if one is
  // set, or appends 'S<n>;' to the plain-file databases. files stays valid because the kit owns
  // the databases it points to.
  conversion::run::ConversionKit Kit() {
    auto databases = std::make_unique<runtest::FileDatabases>();
    runtest::FileDatabases* files = databases.get();
    conversion::run::ConversionKit kit{std::move(databases), {}, scratch.settings()};
    for (int n = 1; n <= 16; ++n) {
      kit.steps.push_back({n, [this, n, files](ConversionRun& run) {
                             run.View().StepStarted(conversion::run::step_info(n));
                             if (auto it = custom.find(n); it != custom.end())
                               return it->second(run);
                             files->Append("S" + std::to_string(n) + ";");
                             return true;
                           }});
    }
    return kit;
  }

  int Run(std::vector<std::string> args) {
    // argv[0] is the program name, as on a real command line.
    args.insert(args.begin(), "tvx2tvd");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    // Cleared on each call so every check sees only the latest run's messages.
    err.str("");
    // Pauses go into the pauses vector rather than sleeping, so the pause test takes no time.
    return tools::run_batch_converter(
        static_cast<int>(argv.size()), argv.data(), [this] { return Kit(); },
        tools::BatchConsole{err, false, [this](int ms) { pauses.push_back(ms); }});
  }

  std::string Old() const { return scratch.old_dossier().string(); }
  std::string Target() const { return scratch.target().string(); }

  runtest::Scratch scratch;
  std::map<int, std::function<bool(ConversionRun&)>> custom;
  std::ostringstream err;
  std::vector<int> pauses;
};

TEST_F(BatchConverter, ConvertsAndSaysWhere) {
  EXPECT_EQ(Run({Old(), Target()}), tools::kExitConverted);
  EXPECT_TRUE(fs::exists(scratch.target()));
  const std::string text = err.str();
  EXPECT_NE(text.find("[1/16] Création du dossier de comptes...\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[16/16] Préparation du dossier pour une première utilisation...\n"),
            std::string::npos);
  EXPECT_NE(text.find("Traitement terminé.\nNouveau dossier : " + Target()), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);  // plain lines off a terminal
}

TEST_F(BatchConverter, BadUsageIsRefusedBeforeAnythingRuns) {
  // The target already exists. Each refused call must leave its text untouched, and only --replace
  // may overwrite it.
  write_file(scratch.target(), "previous");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{Old()},
        {Old(), Target()},
        {Old(), scratch.root.string()},
        {Old(), (scratch.root / "absent" / "x.tvd").string()},
        {Old(), Target(), "--bogus"}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Run(args), tools::kExitUsage);
    EXPECT_NE(err.str().find("Utilisation : tvx2tvd"), std::string::npos);
  }
  EXPECT_EQ(read_file(scratch.target()), "previous");
  EXPECT_EQ(Run({Old(), Target(), "--replace"}), tools::kExitConverted);
  EXPECT_NE(read_file(scratch.target()), "previous");
}

TEST_F(BatchConverter, ExitStatusTellsHowTheRunEnded) {
  struct Case {
    const char* name;
    std::function<bool(ConversionRun&)> step;
    int step_number;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"wrong version",
       [](ConversionRun& r) {
         r.View().ShowError("Le dossier Tallvik Express n'est pas dans la bonne version", "");
         return false;
       },
       1, tools::kExitRefused, "n'est pas dans la bonne version"},
      {"step raises",
       [](ConversionRun&) -> bool { throw std::runtime_error("Error adding record"); }, 6,
       tools::kExitFailed, "Erreur : Error adding record"},
      {"rate missing",
       [](ConversionRun&) -> bool { throw conversion::run::RateMissing("USD", "EUR"); }, 8,
       tools::kExitFailed, "Conversion/TauxChange/10\nTaux de change non trouvé USD/EUR"},
      {"ctrl-c",
       [](ConversionRun& r) {
         ::raise(SIGINT);
         // The step ends with the run's cancelled flag, so the run stops as cancelled once it has
         // noted the signal.
         return r.Cancelled();
       },
       3, tools::kExitCancelled, "Traitement annulé par l'utilisateur."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this case's step is overridden; the other steps keep appending.
    custom = {{c.step_number, c.step}};
    EXPECT_EQ(Run({Old(), Target()}), c.status);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    // A refused, failed or cancelled run leaves no target and no temporary files.
    EXPECT_FALSE(fs::exists(scratch.target()));
    EXPECT_TRUE(scratch.temp_is_empty());
  }
  custom.clear();
  // With the old dossier gone, the run is refused with a read error.
  fs::remove(scratch.old_dossier());
  EXPECT_EQ(Run({Old(), Target()}), tools::kExitRefused);
  EXPECT_NE(err.str().find("Impossible de lire le dossier Tallvik Express"), std::string::npos);
}

TEST_F(BatchConverter, PausesOnlyWhenAsked) {
  // Counts copied rows over both runs, three per run.
  int records = 0;
  custom = {{2, [&](ConversionRun& r) {
               struct Rows {
                 std::int64_t at = 0;
                 void First() { at = 0; }
                 bool Eof() const { return at >= 3; }
                 void Next() { ++at; }
                 std::int64_t RecordCount() const { return 3; }
               } source;
               struct Sink {
                 void Insert() {}
                 void Post() {}
                 void Cancel() {}
               } sink;
               conversion::run::copy_rows(r, conversion::run::step_info(2), source, "Devise", sink,
                                          [&] { ++records; });
               return true;
             }}};
  EXPECT_EQ(Run({Old(), Target()}), tools::kExitConverted);
  EXPECT_TRUE(pauses.empty());
  // The first run created the target. Removing it lets the second run proceed without --replace.
  fs::remove(scratch.target());
  EXPECT_EQ(Run({Old(), Target(), "--pauses"}), tools::kExitConverted);
  // One 50 ms pause per copied row, and records reaches 6 over the two runs.
  EXPECT_EQ(pauses, (std::vector<int>{50, 50, 50}));
  EXPECT_EQ(records, 6);
}

}  // namespace
