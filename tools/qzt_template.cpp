// qzt-template OUT: writes the empty dossier the wizard copies for every conversion, with every
// table of the new dossier's declared schema and no row. The file is written under a temporary
// name and renamed when complete, so an interrupted build never leaves a partial template.
#include <cstdio>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "conversion/dossier_schema.h"
#include "tools/lib/database_writer.h"

int main(int argc, char** argv) {
  CLI::App app{"qzt-template: writes the empty template dossier from the declared schema"};
  std::string out;
  app.add_option("OUT", out, "template file to write")->required();
  CLI11_PARSE(app, argc, argv);
  const std::string partial = out + ".partial";
  try {
    {
      tools::DatabaseWriter writer(partial);
      for (const conversion::TableSpec& table : conversion::new_dossier_schema().tables)
        writer.CreateTable(table);
    }
    std::filesystem::rename(partial, out);
  } catch (const std::exception& e) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    fmt::print(stderr, "qzt-template: {}\n", e.what());
    return 1;
  }
  return 0;
}
