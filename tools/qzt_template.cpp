// qzt-template OUT: writes the empty dossier the wizard copies for every conversion, with every
// table of the new dossier's declared schema and no row. An interrupted build never leaves a
// partial template behind.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <string>

#include "conversion/dossier_schema.h"
#include "tools/lib/database_writer.h"

int main(int argc, char** argv) {
  CLI::App app{"qzt-template: writes the empty template dossier from the declared schema"};
  std::string out;
  app.add_option("OUT", out, "template file to write")->required();
  CLI11_PARSE(app, argc, argv);
  try {
    tools::write_file_whole(out, [](const std::string& file) {
      tools::DatabaseWriter writer(file);
      for (const conversion::TableDecl& table : conversion::new_dossier_schema().tables)
        writer.create_table(table);
    });
  } catch (const std::exception& e) {
    fmt::print(stderr, "qzt-template: {}\n", e.what());
    return 1;
  }
  return 0;
}
