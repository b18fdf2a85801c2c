// tvx-sample OUT.tvx [--seed N] [--operations N] [--currencies eur|multi] [--version 550]:
// writes a realistic old dossier, the same for the same options.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <string>

#include "tools/lib/database_writer.h"
#include "tools/lib/dossier_sample.h"

int main(int argc, char** argv) {
  CLI::App app{"tvx-sample: writes a realistic old dossier"};
  std::string out;
  tools::SampleOptions options;
  // Kept as text only for parsing; the IsMember check limits it to "eur" or "multi", and it is
  // turned into the boolean options.multi_currency after the parse.
  std::string currencies = "multi";
  app.add_option("OUT", out, "dossier file to write (replaced when it exists)")->required();
  app.add_option("--seed", options.seed, "seed of the generator")->capture_default_str();
  // NonNegativeNumber rejects negative counts at parse time, so write_sample never sees one.
  app.add_option("--operations", options.operations, "bank operations (0: only the dossier row)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--currencies", currencies, "euro only, or several currencies")
      ->check(CLI::IsMember({"eur", "multi"}))
      ->capture_default_str();
  app.add_option("--version", options.version, "VersionCourante of the dossier row")
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  // This must follow CLI11_PARSE, which fills currencies; since only "eur" or "multi" pass the
  // check, anything other than "multi" here means euro only.
  options.multi_currency = currencies == "multi";
  try {
    // The lambda writes into the path write_file_whole hands it, not into OUT itself; any
    // exception thrown while writing is caught below and turned into exit status 1.
    tools::write_file_whole(out,
                            [&](const std::string& file) { tools::write_sample(file, options); });
  } catch (const std::exception& e) {
    fmt::print(stderr, "tvx-sample: {}\n", e.what());
    return 1;
  }
  return 0;
}
