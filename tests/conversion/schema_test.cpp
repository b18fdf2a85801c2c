/*
 * Tests the declared schemas of the old and new dossiers and the mapping inventory that links
 * them. Helpers return mutable references into a copied schema, so that a damage lambda can edit
 * one definition in place. The damage tests follow one pattern: build or copy a sound schema,
 * damage it, and check that the joined problem text contains an expected substring. The mapping
 * tests check several things: the field count of each step and table pair, that every non-autoinc
 * template field is written by some step, that the order of steps matters, which type conversions
 * the copy rules accept, and the generated parameter statements.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "conversion/dossier_schema.h"
#include "conversion/mapping_inventory.h"

using namespace conversion;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Keeps declaration order, but the callers compare with UnorderedElementsAre, so only the set of
// names is checked.
std::vector<std::string> table_names(const SchemaDecl& schema) {
  std::vector<std::string> names;
  for (const TableDecl& table : schema.tables) names.push_back(table.name);
  return names;
}

TableDecl& table_of(SchemaDecl& schema, const std::string& name) {
  auto it = std::find_if(schema.tables.begin(), schema.tables.end(),
                         [&](const TableDecl& t) { return same_name(t.name, name); });
  if (it == schema.tables.end()) throw std::runtime_error("no table " + name);
  return *it;
}

// Goes through table_of first, so a wrong table name gives "no table X" and a wrong field name
// gives "no field T.F".
FieldDecl& field_of(SchemaDecl& schema, const std::string& table, const std::string& name) {
  TableDecl& decl = table_of(schema, table);
  auto it = std::find_if(decl.fields.begin(), decl.fields.end(),
                         [&](const FieldDecl& f) { return same_name(f.name, name); });
  if (it == decl.fields.end()) throw std::runtime_error("no field " + table + "." + name);
  return *it;
}

// Ends every problem with a newline, so HasSubstr can find one message among several. An empty
// list gives an empty string, which no non-empty expectation matches.
std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& p : problems) text += p + "\n";
  return text;
}

}  // namespace

// Both lists are exhaustive, 16 old tables and 19 new ones: an extra or a missing table fails,
// whatever the order.
TEST(DossierSchema, DeclaresExactlyTheTablesOfBothDossiers) {
  EXPECT_THAT(table_names(old_dossier_schema()),
              ::testing::UnorderedElementsAre(
                  "Dossier", "Devises", "Change", "Tiers", "Paiements", "Comptes", "Categories",
                  "Operations", "Ventilation", "Virements", "Echeances", "Emprunts",
                  "Amortissements", "Budgets", "LignesBudgets", "Taches"));
  EXPECT_THAT(table_names(new_dossier_schema()),
              ::testing::UnorderedElementsAre("Dossier", "Devise", "Changedv", "Tiers", "Paiemnt",
                                              "Compte", "Rubrique", "Ecri", "Ecridv", "Ventil",
                                              "Ventildv", "Viremnt", "Echeanc", "Emprunt", "Amort",
                                              "Budget", "Budgetlig", "AideMem", "Param"));
}

// The damage tests below depend on these baselines, since any problem found would otherwise be
// unrelated to the damage.
TEST(DossierSchema, BothSchemasAreSound) {
  EXPECT_THAT(schema_problems(old_dossier_schema()), IsEmpty());
  EXPECT_THAT(schema_problems(new_dossier_schema()), IsEmpty());
}

// Lookups return pointers, and the returned name keeps its declared case ("Ecri", "DernEcr")
// whatever case the query used.
TEST(DossierSchema, LookupsIgnoreCase) {
  const SchemaDecl& schema = new_dossier_schema();
  ASSERT_NE(schema.table("ecri"), nullptr);
  EXPECT_EQ(schema.table("ecri")->name, "Ecri");
  ASSERT_NE(schema.field("COMPTE", "dernecr"), nullptr);
  EXPECT_EQ(schema.field("COMPTE", "dernecr")->name, "DernEcr");
  EXPECT_EQ(schema.table("Compte")->index("IDXPRIMARYKEY")->name, "idxPrimaryKey");
  // Case is ignored, but near misses are not matched: "Ecris" and "Cod" find nothing.
  EXPECT_EQ(schema.table("Ecris"), nullptr);
  EXPECT_EQ(schema.field("Ecri", "Cod"), nullptr);
}

// Each case starts from the same sound table and damages one definition, so the expected substring
// can only come from that damage.
TEST(DossierSchema, ProblemsNameEveryFaultyDefinition) {
  using namespace schema_fields;
  // what labels a failing case, damage edits the table in place, and expected is a substring of
  // the joined problem text.
  struct Case {
    const char* what;
    std::function<void(TableDecl&)> damage;
    const char* expected;
  } cases[] = {
      {"unknown type", [](TableDecl& t) { t.fields[1].type = "NUMBER"; }, "unknown type 'NUMBER'"},
      {"text without size", [](TableDecl& t) { t.fields.push_back(varchar("X", 0)); },
       "T.X: needs a size"},
      {"compression on an integer",
       [](TableDecl& t) { t.fields[0].compression = BlobCompression::kZlib; },
       "T.Code: compression settings"},
      {"blob block size 0", [](TableDecl& t) { t.fields[2].block_size = 0; }, "block size"},
      {"bzip2 without level",
       [](TableDecl& t) { t.fields[2] = memo("Rmq", BlobCompression::kBzip, 0); }, "bzip2"},
      {"same name in another case", [](TableDecl& t) { t.fields.push_back(integer("CODE")); },
       "T.CODE: field declared twice"},
      {"index on a missing field", [](TableDecl& t) { t.indexes[0].columns[0].field = "Nr"; },
       "column 'Nr' is not a field"},
      {"index on a memo", [](TableDecl& t) { t.indexes.push_back(plain_index("i", {{"Rmq"}})); },
       "column 'Rmq' is a blob"},
      {"primary not unique", [](TableDecl& t) { t.indexes[0].unique = false; },
       "primary but not unique"},
      {"two primaries", [](TableDecl& t) { t.indexes.push_back(primary_key("pk2", {{"Lib"}})); },
       "more than one primary"},
      {"default out of range",
       [](TableDecl& t) { t.fields.push_back(smallint("N").with_default("40000")); },
       "out of range"},
      {"default too long", [](TableDecl& t) { t.fields[1].default_value = "abcdef"; },
       "longer than the field"},
      {"default on a memo", [](TableDecl& t) { t.fields[2].default_value = "x"; },
       "no default is declared"},
      {"no fields",
       [](TableDecl& t) {
         // Both fields and indexes are cleared, so the case is a table with nothing declared
         // rather than one whose index names missing fields.
         t.fields.clear();
         t.indexes.clear();
       },
       "T: no fields"},
  };
  // A new schema is built for every case, so one case's damage never leaks into the next.
  for (const auto& c : cases) {
    SchemaDecl schema;
    // The damage lambdas depend on this layout: fields[0] is Code, fields[1] is Lib (VARCHAR(5)
    // with default "abc", so "abcdef" is one character too long), fields[2] is Rmq, and indexes[0]
    // is the primary key.
    schema.tables.push_back({"T",
                             {integer("Code").not_null(), varchar("Lib", 5).with_default("abc"),
                              memo("Rmq", BlobCompression::kZlib, 6)},
                             {primary_key("pk", {{"Code"}})}});
    // Stops the test if the undamaged table already has problems, because a matching substring
    // would then prove nothing.
    ASSERT_THAT(schema_problems(schema), IsEmpty());
    // tables[0] is the only table of this schema.
    c.damage(schema.tables[0]);
    EXPECT_THAT(joined(schema_problems(schema)), HasSubstr(c.expected)) << c.what;
  }
  // A duplicate table needs two tables, so this case sits outside the loop. "T" and "t" differ
  // only in case, and the message names the second one.
  SchemaDecl twice;
  twice.tables = {{"T", {integer("A")}, {}}, {"t", {integer("A")}, {}}};
  EXPECT_THAT(joined(schema_problems(twice)), HasSubstr("t: table declared twice"));
}

// Every old table must have a primary index named "PK_" plus the table name, and each of its
// columns must be a declared, required field.
TEST(DossierSchema, OldTablesAreReadThroughTheirIndexes) {
  for (const TableDecl& table : old_dossier_schema().tables) {
    const IndexDecl* primary = table.primary_index();
    ASSERT_NE(primary, nullptr) << table.name;
    EXPECT_EQ(primary->name, "PK_" + table.name);
    for (const IndexColumnDecl& column : primary->columns) {
      const FieldDecl* field = table.field(column.field);
      ASSERT_NE(field, nullptr) << table.name << "." << column.field;
      // The inventory case "a key column the old dossier may leave NULL" clears this flag on one
      // such column and expects a problem.
      EXPECT_TRUE(field->required) << table.name << "." << column.field;
    }
  }
  // Operations of an account together, by date, then by code for a total order.
  const IndexDecl* by_account = old_dossier_schema().table("Operations")->index("I_CompteDate");
  ASSERT_NE(by_account, nullptr);
  std::vector<std::string> columns;
  for (const IndexColumnDecl& column : by_account->columns) {
    // Every column must be ascending and case-sensitive, so a walk over this index visits rows in
    // plain code and date order.
    EXPECT_FALSE(column.descending || column.case_insensitive) << column.field;
    columns.push_back(column.field);
  }
  EXPECT_THAT(columns, ::testing::ElementsAre("CodeCompte", "DateOperation", "CodeOperation"));
}

// Every template table has its primary index under the same name. The "rate key renamed" case
// shows that TauxChange finds the index by this name.
TEST(DossierSchema, TemplateKeysServeTheLookups) {
  const SchemaDecl& schema = new_dossier_schema();
  for (const TableDecl& table : schema.tables) {
    const IndexDecl* primary = table.primary_index();
    ASSERT_NE(primary, nullptr) << table.name;
    EXPECT_EQ(primary->name, "idxPrimaryKey") << table.name;
  }
  // The account lookup searches with the code alone.
  EXPECT_EQ(schema.table("Compte")->primary_index()->columns.at(0).field, "Code");

  // The rate lookup takes the last row of a pair on or before a plain date.
  const IndexDecl* rates = schema.table("Changedv")->primary_index();
  std::vector<std::string> columns;
  for (const IndexColumnDecl& column : rates->columns) {
    // All columns ascending means the rows of one currency pair are sorted by Dtmaj, with the
    // latest date last.
    EXPECT_FALSE(column.descending) << column.field;
    columns.push_back(column.field);
  }
  EXPECT_THAT(columns, ::testing::ElementsAre("Devise1", "Devise2", "Dtmaj"));
  // Dtmaj must be in the date family, not date and time. The inventory case "old rate dated with a
  // time of day" relies on this.
  EXPECT_EQ(type_info(schema.field("Changedv", "Dtmaj")->type)->family, TypeFamily::kDate);
}

// Checks two rules for every template field: a field named Rmq is MEMO, and any field whose type
// is in the memo family is zlib-compressed with a positive compression_mode.
TEST(DossierSchema, RemarksAreZlibMemosAndLogosGraphics) {
  for (const TableDecl& table : new_dossier_schema().tables) {
    for (const FieldDecl& field : table.fields) {
      auto type = type_info(field.type);
      if (field.name == "Rmq") {
        EXPECT_EQ(field.type, "MEMO") << table.name;
      }
      if (type->family == TypeFamily::kMemo) {
        EXPECT_EQ(field.compression, BlobCompression::kZlib) << table.name << "." << field.name;
        EXPECT_GT(field.compression_mode, 0) << table.name << "." << field.name;
      }
    }
  }
  // Logo fields are graphics. The account and loan step tests carry a logo value through
  // unchanged.
  EXPECT_EQ(new_dossier_schema().field("Compte", "Logobanque")->type, "GRAPHIC");
  EXPECT_EQ(new_dossier_schema().field("Emprunt", "LogoOrganisme")->type, "GRAPHIC");
}

// This empty baseline is what the damage cases below are measured against.
TEST(MappingInventory, AgreesWithBothSchemas) {
  EXPECT_THAT(mapping_problems(mapping_inventory(), table_lookups(), old_dossier_schema(),
                               new_dossier_schema()),
              IsEmpty());
}

// fields counts the FieldMapping entries of one step and destination table. TraiteOperations and
// TraiteEcheances both fill Ecri and Ecridv with the same counts.
TEST(MappingInventory, ListsEveryAssignmentOfEachStep) {
  struct Count {
    const char* step;
    const char* dest;
    std::size_t fields;
  } counts[] = {
      {"CreeDossier", "Dossier", 31},       {"TraiteDevises", "Devise", 6},
      {"TraiteChanges", "Changedv", 4},     {"TraiteTiers", "Tiers", 28},
      {"TraitePaiements", "Paiemnt", 7},    {"TraiteComptes", "Compte", 45},
      {"TraiteCategories", "Rubrique", 7},  {"TraiteOperations", "Ecri", 21},
      {"TraiteOperations", "Ecridv", 4},    {"TraiteVentilation", "Ventil", 8},
      {"TraiteVentilation", "Ventildv", 5}, {"TraiteVirements", "Viremnt", 2},
      {"TraiteEcheances", "Ecri", 21},      {"TraiteEcheances", "Ecridv", 4},
      {"TraiteEcheances", "Viremnt", 2},    {"TraiteEcheances", "Echeanc", 13},
      {"TraiteEmprunts", "Emprunt", 21},    {"TraiteAmortissements", "Amort", 8},
      {"TraiteBudgets", "Budget", 7},       {"TraiteLignesBudgets", "Budgetlig", 16},
      {"TraiteTaches", "AideMem", 7},       {"PrepareParametres", "Param", 3},
  };
  // Step 8 assigns `Etat` and `Dtpoint` as one line of its table: 20 lines, 21 fields.
  std::vector<const TableMapping*> unmatched;
  // Each matched mapping is removed from this list, so a pair listed twice needs two inventory
  // entries, and whatever is left at the end is unmatched.
  for (const TableMapping& mapping : mapping_inventory()) unmatched.push_back(&mapping);
  for (const auto& c : counts) {
    // Takes the first remaining match in inventory order, so the PrepareParametres entry with 3
    // fields is the first Param mapping of that step.
    auto it = std::find_if(unmatched.begin(), unmatched.end(), [&](const TableMapping* m) {
      return m->step == c.step && m->dest_table == c.dest;
    });
    ASSERT_NE(it, unmatched.end()) << c.step << " " << c.dest;
    EXPECT_EQ((*it)->fields.size(), c.fields) << c.step << " " << c.dest;
    unmatched.erase(it);
  }
  // What is left are the other thirteen parameter statements.
  EXPECT_EQ(unmatched.size(), parameter_rows().size() - 1);
  for (const TableMapping* m : unmatched) EXPECT_EQ(m->step, "PrepareParametres");
}

TEST(MappingInventory, EveryTemplateFieldIsWrittenBySomeStep) {
  for (const TableDecl& table : new_dossier_schema().tables) {
    for (const FieldDecl& field : table.fields) {
      // Autoinc fields are exempt. Every other template field must appear in at least one mapping
      // to its table, from any step.
      if (type_info(field.type)->autoinc) continue;
      bool written = false;
      for (const TableMapping& mapping : mapping_inventory()) {
        if (!same_name(mapping.dest_table, table.name)) continue;
        // The scan continues after a hit, and written ends up true if any mapping names the field.
        for (const FieldMapping& fm : mapping.fields) written |= same_name(fm.field, field.name);
      }
      EXPECT_TRUE(written) << table.name << "." << field.name;
    }
  }
}

// Each damage is a template or old-dossier definition that would make a faithful conversion cut a
// value, fail a constraint or lose a lookup; the inventory check must name it.
TEST(MappingInventory, NamesEveryTemplateThatWouldFailTheConversion) {
  using namespace schema_fields;
  struct Case {
    const char* what;
    // The damage gets both schemas because some cases break the old side and others the template
    // side.
    std::function<void(SchemaDecl& old_schema, SchemaDecl& new_schema)> damage;
    const char* expected;
  } cases[] = {
      {"third-party label shorter than the old one",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Ecri", "Tiers").size = 20; },
       "Ecri.Tiers: VARCHAR(50) into VARCHAR(20) loses data"},
      {"remark memo into a text field",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Compte", "Rmq") = varchar("Rmq", 255); },
       "Compte.Rmq: MEMO into VARCHAR(255) loses data"},
      {"joined category label too short",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Rubrique", "Lib").size = 50; },
       "Rubrique.Lib: VARCHAR(50) cannot take a text"},
      {"owner label too short for first name, space and surname",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Dossier", "Lib").size = 80; }, "Dossier.Lib"},
      {"version constant longer than the field",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Dossier", "Ver").size = 4; },
       "Dossier.Ver: VARCHAR(4) cannot take a text"},
      {"parameter label longer than the field",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Param", "Lib").size = 36; },
       "Param.Lib: VARCHAR(36) cannot take a text"},
      {"conversion time stored as a date",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Ecri", "Dtpoint").type = "DATE"; },
       "Ecri.Dtpoint: DATE cannot take a date and time"},
      {"rate stored in single precision",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Changedv", "Cours").type = "SINGLE"; },
       "Changedv.Cours: FLOAT into SINGLE loses data"},
      {"entry number in 16 bits",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Ecri", "Nr").type = "SMALLINT"; },
       "Ecri.Nr: SMALLINT cannot take a 32-bit integer"},
      {"old rate dated with a time of day",
       [](SchemaDecl& o, SchemaDecl&) { field_of(o, "Change", "DateTaux").type = "DATETIME"; },
       "Changedv.Dtmaj: DATETIME into DATE loses data"},
      {"state required though unknown states leave it unassigned",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Ecri", "Etat").required = true; },
       "TraiteOperations Ecri.Etat: required"},
      {"empty password text is stored as NULL",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Dossier", "Motpasse").required = true; },
       "CreeDossier Dossier.Motpasse: required"},
      {"loan of a schedule is NULL below 1",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Echeanc", "Emprunt").required = true; },
       "Echeanc.Emprunt: required"},
      {"credit account of a transfer may be NULL in the old dossier",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Ecri", "Cpte").required = true; },
       "TraiteEcheances Ecri.Cpte: required"},
      {"a key column the old dossier may leave NULL",
       [](SchemaDecl& o, SchemaDecl&) {
         // Makes the old key column nullable. Its values feed Ecri.Code, so the problem is
         // reported on the destination field.
         field_of(o, "Operations", "CodeOperation").required = false;
       },
       "TraiteOperations Ecri.Code: required"},
      {"default on a field left unassigned for unknown states",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Ecri", "Etat").default_value = "E"; },
       "Ecri.Etat: left unassigned for some values, yet has a default"},
      {"split lines keyed by code alone",
       [](SchemaDecl&, SchemaDecl& n) {
         // Replaces Ventil's first index with a primary key on Code alone, under which rows of a
         // valid old dossier can collide.
         table_of(n, "Ventil").indexes[0] = primary_key("idxPrimaryKey", {{"Code"}});
       },
       "TraiteVentilation Ventil index idxPrimaryKey: a legitimate old dossier can give duplicate"},
      {"third parties unique by label",
       [](SchemaDecl&, SchemaDecl& n) { table_of(n, "Tiers").indexes[1].unique = true; },
       "Tiers index idxLib: a legitimate old dossier can give duplicate"},
      {"currency codes unique without regard to case",
       [](SchemaDecl&, SchemaDecl& n) {
         // A case-insensitive currency key would make two old codes that differ only in case
         // collide.
         table_of(n, "Devise").indexes[0].columns[0].case_insensitive = true;
       },
       "Devise index idxPrimaryKey: a legitimate old dossier can give duplicate"},
      {"old rates keyed by pair only",
       [](SchemaDecl& o, SchemaDecl&) {
         // Drops the last column of the old Change key.
         table_of(o, "Change").indexes[0].columns.pop_back();
         // With the key also neither unique nor primary, the old dossier no longer guarantees
         // distinct rows, so the Changedv key can receive duplicates.
         table_of(o, "Change").indexes[0].unique = false;
         table_of(o, "Change").indexes[0].primary = false;
       },
       "TraiteChanges Changedv index idxPrimaryKey: a legitimate old dossier"},
      {"missing template field",
       [](SchemaDecl&, SchemaDecl& n) {
         // Removes Codetiers from the template Ecri table while the mapping still writes it.
         auto& fields = table_of(n, "Ecri").fields;
         fields.erase(std::find_if(fields.begin(), fields.end(),
                                   [](const FieldDecl& f) { return f.name == "Codetiers"; }));
       },
       "TraiteOperations Ecri.Codetiers: no such field"},
      {"missing companion table",
       [](SchemaDecl&, SchemaDecl& n) {
         // Removes the whole companion table that TraiteVentilation writes.
         auto& tables = n.tables;
         tables.erase(std::find_if(tables.begin(), tables.end(),
                                   [](const TableDecl& t) { return t.name == "Ventildv"; }));
       },
       "TraiteVentilation: no destination table Ventildv"},
      {"old index walked by step 8 missing",
       [](SchemaDecl& o, SchemaDecl&) { table_of(o, "Operations").indexes.pop_back(); },
       "TraiteOperations: no index I_CompteDate on Operations"},
      {"old field read by a step missing",
       [](SchemaDecl& o, SchemaDecl&) { field_of(o, "Dossier", "VersionCourante").name = "Ver"; },
       "CreeDossier: reads Dossier.VersionCourante, which does not exist"},
      {"account counter renamed",
       [](SchemaDecl&, SchemaDecl& n) { field_of(n, "Compte", "DernEcr").name = "Dernier"; },
       "IncDernEcr: no field Compte.DernEcr"},
      {"rate key renamed",
       [](SchemaDecl&, SchemaDecl& n) { table_of(n, "Changedv").indexes[0].name = "pk"; },
       "TauxChange: no index idxPrimaryKey on Changedv"},
  };
  // Copies both schemas for each case, so the damage never reaches the schemas that other tests
  // read.
  for (const auto& c : cases) {
    SchemaDecl old_schema = old_dossier_schema();
    SchemaDecl new_schema = new_dossier_schema();
    c.damage(old_schema, new_schema);
    EXPECT_THAT(
        joined(mapping_problems(mapping_inventory(), table_lookups(), old_schema, new_schema)),
        HasSubstr(c.expected))
        << c.what;
  }
}

// Swaps the Ecri entries of TraiteOperations and TraiteEcheances in a copy of the inventory. The
// check treats inventory order as run order and reports that the step emptying Ecri now runs after
// one that filled it.
TEST(MappingInventory, NoStepEmptiesATableAnEarlierStepFilled) {
  std::vector<TableMapping> mappings = mapping_inventory();
  // Returns the first Ecri entry of the step. ListsEveryAssignmentOfEachStep shows that both steps
  // have one.
  auto entries = [&](const char* step) {
    return std::find_if(mappings.begin(), mappings.end(), [&](const TableMapping& m) {
      return m.step == step && m.dest_table == "Ecri";
    });
  };
  std::iter_swap(entries("TraiteOperations"), entries("TraiteEcheances"));
  EXPECT_THAT(joined(mapping_problems(mappings, table_lookups(), old_dossier_schema(),
                                      new_dossier_schema())),
              HasSubstr("TraiteOperations empties Ecri after TraiteEcheances wrote to it"));
}

TEST(MappingInventory, CopyRulesKeepEveryValue) {
  // Sets only type and size; every other member keeps its default.
  auto field = [](const char* type, int size = 0) {
    FieldDecl f;
    f.type = type;
    f.size = size;
    return f;
  };
  // dest comes first and source second. accepted means copy_problem returns an empty string.
  struct Case {
    FieldDecl dest;
    FieldDecl source;
    bool accepted;
  } cases[] = {
      {field("VARCHAR", 10), field("VARCHAR", 10), true},
      {field("VARCHAR", 9), field("VARCHAR", 10), false},
      {field("MEMO"), field("VARCHAR", 255), true},
      {field("VARCHAR", 255), field("MEMO"), false},
      {field("VARCHAR", 10), field("WIDESTRING", 10), false},
      {field("WIDEMEMO"), field("MEMO"), true},
      {field("INTEGER"), field("SMALLINT"), true},
      {field("SMALLINT"), field("INTEGER"), false},
      {field("INTEGER"), field("CARDINAL"), false},
      {field("LARGEINT"), field("CARDINAL"), true},
      {field("WORD"), field("SMALLINT"), false},
      {field("FLOAT"), field("INTEGER"), true},
      {field("CURRENCY"), field("FLOAT"), true},
      {field("FLOAT"), field("CURRENCY"), true},
      {field("SINGLE"), field("CURRENCY"), false},
      {field("DATETIME"), field("DATE"), true},
      {field("DATE"), field("DATETIME"), false},
      {field("BLOB"), field("GRAPHIC"), true},
      {field("VARCHAR", 50), field("GRAPHIC"), false},
      {field("LOGICAL"), field("SMALLINT"), false},
  };
  // Examples: VARCHAR(10) into VARCHAR(9) is refused, CARDINAL is refused into INTEGER but
  // accepted into LARGEINT, DATE into DATETIME is accepted but not the reverse, and FLOAT and
  // CURRENCY are accepted both ways while CURRENCY into SINGLE is refused.
  for (const auto& c : cases) {
    EXPECT_EQ(copy_problem(c.dest, c.source).empty(), c.accepted)
        << c.source.type << "(" << c.source.size << ") into " << c.dest.type << "(" << c.dest.size
        << ")";
  }
}

// Every statement inserts a code, a label and the constant 0 into Vn1.
TEST(MappingInventory, ParameterStatements) {
  const auto& rows = parameter_rows();
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(parameter_insert_statement(rows.front()),
            "insert into Param (Code, Lib, Vn1) values ('DER_CODE_EMPRUNT', "
            "'Dernier code emprunt utilisé', 0)");
  // A quote inside a value is doubled, as in SQL literals: "A'B" becomes 'A''B'.
  EXPECT_EQ(parameter_insert_statement({"A'B", "l'an"}),
            "insert into Param (Code, Lib, Vn1) values ('A''B', 'l''an', 0)");
  // The codes are the key of Param, inserted into a table the template leaves empty.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Compares each pair once (j < i), which for 14 rows gives 91 comparisons.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(rows[i].code, rows[j].code);
  }
}
