// The template the wizard copies and fills: every table the conversion writes, with the fields
// its steps assign. Text fields are at least as long as the old texts copied into them, remarks
// are zlib-compressed memos, and a field is NOT NULL only when every step that inserts into its
// table always supplies a value, so that no legitimate old dossier can fail a constraint.
#include "conversion/dossier_schema.h"
#include "conversion/shared_field_sizes.h"

namespace conversion {

namespace {

using namespace schema_fields;
using namespace shared_fields;

// Declares a one-character fixed-length text field, the shape used here for every one-letter code
// such as Type, Zoneuro, Categ, Genre, Sens and Etat; the letters a step may write into it are
// listed in the inventory's kLetter mappings, not here.
FieldDecl letter(std::string name) {
  return fixed_char(std::move(name), 1);
}

// Text widths used only by this template, next to the shared sizes from shared_fields. One
// constant sets several fields at once: kPhone sizes Dossier.Tel and Tiers.Tel, Fax, Tel2, Fax2
// and Mobile, so narrowing it below an old text copied in would show up in mapping_problems as a
// text that would be cut.
constexpr int kPhone = 20;
// Shared by Ecri.Nature and Ventil.Nature, so entries and split lines keep comments of the same
// length.
constexpr int kNature = 255;  // the one-line comment of an entry or a split line
// Sizes Tiers.URL and the WebURL fields of Compte and Emprunt.
constexpr int kWebAddress = 255;
// Sizes the WebID fields of Compte and Emprunt.
constexpr int kWebId = 50;
constexpr int kIban = 34;
constexpr int kSwift = 11;

// Every table declares its primary key under this one name; idxLib, idxDtech and idxRubrique are
// likewise repeated across tables.
const char* const kPrimaryKey = "idxPrimaryKey";

// Builds the whole template in one pass: each table is appended to schema.tables with its fields
// in declaration order, followed by its indexes. It runs only from new_dossier_schema, which keeps
// the result for every later call.
SchemaDecl declare() {
  SchemaDecl schema;
  // Short alias for the table list, so each declaration below is a single push_back of name,
  // fields and indexes.
  auto& t = schema.tables;

  // NOT NULL is set on Nom, Lib, ID, DtCreat, DtModif, Ver and Type. By the rule of this file, the
  // step inserting the dossier row must always supply all seven, while Prenom and the counters may
  // stay NULL.
  t.push_back({"Dossier",
               {
                   varchar("Nom", 50).not_null(),
                   varchar("Prenom", 50),
                   varchar("Lib", 100).not_null(),
                   varchar("ID", 38).not_null(),
                   varchar("Adr1", kAddressLine),
                   varchar("Adr2", kAddressLine),
                   varchar("Adr3", kAddressLine),
                   varchar("Cp", kPostcode),
                   varchar("Ville", kTown),
                   varchar("Tel", kPhone),
                   remark("Rmq"),
                   smallint("Period"),
                   varchar("Devise", kCurrencyCode),
                   varchar("Motpasse", 20),
                   date("DtTransiEuro"),
                   date("DtPassEuro"),
                   date_time("DtCreat").not_null(),
                   date_time("DtModif").not_null(),
                   integer("TmpOuv"),
                   integer("NbOuv"),
                   date_time("DtSvg"),
                   integer("NbSvg"),
                   varchar("Ver", 10).not_null(),
                   letter("Type").not_null(),
                   smallint("Comp"),
                   smallint("Util"),
                   smallint("SavRecalc"),
                   smallint("SavReactu"),
                   smallint("SavCompact"),
                   smallint("SavRepair"),
                   smallint("SavInitPtr"),
               },
               {primary_key(kPrimaryKey, {{"ID"}})}});

  // Code has the width kCurrencyCode, the same as every Devise field in the other tables, so any
  // code stored elsewhere fits the key it names. Zoneuro is a required one-letter code.
  t.push_back({"Devise",
               {
                   varchar("Code", kCurrencyCode).not_null(),
                   varchar("Lib", 40),
                   varchar("Symb", 5),
                   varchar("Pays", 40),
                   letter("Zoneuro").not_null(),
                   smallint("Nbdec"),
               },
               {primary_key(kPrimaryKey, {{"Code"}})}});

  // The rate lookup takes the last row of a pair on or before a day, so the key orders a pair's
  // rows by day; Dtmaj holds no time because the lookup compares it with a plain date.
  t.push_back({"Changedv",
               {
                   varchar("Devise1", kCurrencyCode).not_null(),
                   varchar("Devise2", kCurrencyCode).not_null(),
                   date("Dtmaj").not_null(),
                   floating("Cours"),
               },
               {primary_key(kPrimaryKey, {{"Devise1"}, {"Devise2"}, {"Dtmaj"}})}});

  // Rub has the width kCategoryCode, the same as Rubrique.Code. The idxLib index is declared with
  // no_case on Lib, so its order ignores the case of names.
  t.push_back({"Tiers",
               {
                   integer("Code").not_null(),
                   varchar("Lib", kLabel),
                   varchar("Rub", kCategoryCode),
                   varchar("Adr1", kAddressLine),
                   varchar("Adr2", kAddressLine),
                   varchar("Adr3", kAddressLine),
                   varchar("Cp", kPostcode),
                   varchar("Ville", kTown),
                   varchar("Tel", kPhone),
                   varchar("Fax", kPhone),
                   varchar("Email", 100),
                   varchar("URL", kWebAddress),
                   remark("Rmq"),
                   varchar("Region", 50),
                   varchar("Pays", 50),
                   varchar("Tel2", kPhone),
                   varchar("Fax2", kPhone),
                   varchar("Mobile", kPhone),
                   varchar("Nombqe", kLabel),
                   varchar("Codebqe", 5),
                   varchar("Guichetbqe", 5),
                   varchar("Numcpte", 30),
                   varchar("Clerib", 2),
                   varchar("Libre1", 50),
                   varchar("Libre2", 50),
                   varchar("Libre3", 50),
                   varchar("IBAN", kIban),
                   varchar("SWIFT", kSwift),
               },
               {primary_key(kPrimaryKey, {{"Code"}}), plain_index("idxLib", {no_case("Lib")})}});

  // Chqauto and Debitdiff are required smallint flags. Limitediff and Jourdiff may stay NULL, so a
  // step may omit them.
  t.push_back({"Paiemnt",
               {
                   integer("Code").not_null(),
                   varchar("Lib", 40),
                   smallint("Chqauto").not_null(),
                   remark("Rmq"),
                   smallint("Debitdiff").not_null(),
                   smallint("Limitediff"),
                   smallint("Jourdiff"),
               },
               {primary_key(kPrimaryKey, {{"Code"}})}});

  // The balances Soldereel, Soldebqe and Soldediff, the counters Nboperarch and DernEcr, and Type,
  // Aff and Debitdiff are required, so every account insert must fill them. Soldeinit, Soldemin
  // and Soldemax may stay NULL. Paimnt is an integer, like Paiemnt.Code.
  t.push_back({"Compte",
               {
                   integer("Code").not_null(),
                   varchar("Lib", kLabel),
                   varchar("Intitule", kLabel),
                   varchar("Adr1", kAddressLine),
                   varchar("Adr2", kAddressLine),
                   varchar("Adr3", kAddressLine),
                   varchar("Cp", kPostcode),
                   varchar("Ville", kTown),
                   varchar("Codebqe", 5),
                   varchar("Nombqe", kLabel),
                   varchar("Guichetbqe", 5),
                   varchar("Num", 30),
                   varchar("Clerib", 2),
                   letter("Type").not_null(),
                   integer("Numchq1"),
                   integer("Numchq2"),
                   integer("Numchq3"),
                   integer("Numchq4"),
                   date_time("Dtcreat").not_null(),
                   date_time("Dtmodif").not_null(),
                   date_time("Dtpoint"),
                   integer("Nboper"),
                   integer("Nboperarch").not_null(),
                   integer("DernEcr").not_null(),
                   smallint("Verrouille"),
                   varchar("Devise", kCurrencyCode),
                   integer("Paimnt"),
                   smallint("Aff").not_null(),
                   currency("Soldeinit"),
                   currency("Soldemin"),
                   currency("Soldemax"),
                   currency("Soldereel").not_null(),
                   currency("Soldebqe").not_null(),
                   currency("Soldediff").not_null(),
                   smallint("Debitdiff").not_null(),
                   remark("Rmq"),
                   integer("Classeur"),
                   varchar("IBAN", kIban),
                   varchar("SWIFT", kSwift),
                   varchar("WebURL", kWebAddress),
                   varchar("WebID", kWebId),
                   integer("WebIDCpte"),
                   graphic("Logobanque"),
                   integer("Filtredef"),
                   integer("Nrfavori"),
               },
               {primary_key(kPrimaryKey, {{"Code"}}), plain_index("idxLib", {no_case("Lib")})}});

  // RubParent has the same width as Code. It is indexed without uniqueness, so any number of
  // categories can share a parent and a parent's children can be found by that index.
  t.push_back({"Rubrique",
               {
                   varchar("Code", kCategoryCode).not_null(),
                   varchar("Lib", 60).not_null(),  // code, "-", label
                   letter("Categ").not_null(),
                   smallint("Affect").not_null(),
                   varchar("Nature", 100),
                   remark("Rmq"),
                   varchar("RubParent", kCategoryCode),
               },
               {
                   primary_key(kPrimaryKey, {{"Code"}}),
                   plain_index("idxRubParent", {{"RubParent"}}),
                   plain_index("idxLib", {no_case("Lib")}),
               }});

  // Entry numbers are not unique per account: entries of an account that no longer exists all
  // get number 0.
  t.push_back({"Ecri",
               {
                   integer("Code").not_null(),
                   integer("Cpte"),
                   integer("Nr").not_null(),
                   date("Dt"),
                   letter("Genre").not_null(),
                   letter("Type").not_null(),
                   letter("Etat"),
                   date_time("Dtpoint"),
                   varchar("Devise", kCurrencyCode),
                   letter("Sens").not_null(),
                   currency("Mt"),
                   integer("Nrventil"),
                   integer("Ventil"),
                   integer("Paimnt"),
                   varchar("Tiers", kLabel),
                   varchar("Nature", kNature),
                   date("Dtdeb"),
                   smallint("Mtdvd").not_null().with_default("0"),
                   smallint("Arch").not_null().with_default("0"),
                   integer("Numchq"),
                   integer("Codetiers"),
               },
               {
                   primary_key(kPrimaryKey, {{"Code"}}),
                   plain_index("idxCpteNr", {{"Cpte"}, {"Nr"}}),
                   plain_index("idxCpteDt", {{"Cpte"}, {"Dt"}}),
                   plain_index("idxCodetiers", {{"Codetiers"}}),
               }});

  // Keyed by Ecri alone, so each entry can have at most one currency row. Cours is required, so
  // the inserting step must always give a rate.
  t.push_back({"Ecridv",
               {
                   integer("Ecri").not_null(),
                   varchar("Devise", kCurrencyCode),
                   floating("Cours").not_null(),
                   currency("Mtdv"),
               },
               {primary_key(kPrimaryKey, {{"Ecri"}})}});

  // A split code's lines are copied once, however many operations and schedules refer to it,
  // and so are their companions: (Code, Nr) and (Ventil, Nr) stay keys.
  t.push_back({"Ventil",
               {
                   integer("Code").not_null(),
                   integer("Nr").not_null(),
                   varchar("Rubrique", kCategoryCode),
                   letter("Sens").not_null(),
                   currency("Mt"),
                   varchar("Nature", kNature),
                   integer("Classe"),
                   smallint("Mtdvd").not_null().with_default("0"),
               },
               {
                   primary_key(kPrimaryKey, {{"Code"}, {"Nr"}}),
                   plain_index("idxRubrique", {{"Rubrique"}}),
               }});

  // The key (Ventil, Nr) mirrors Ventil's (Code, Nr). It stays unique because companions are
  // copied only once per split line, as noted above for Ventil.
  t.push_back({"Ventildv",
               {
                   integer("Ventil").not_null(),
                   integer("Nr").not_null(),
                   varchar("Devise", kCurrencyCode),
                   floating("Cours").not_null(),
                   currency("Mtdv"),
               },
               {primary_key(kPrimaryKey, {{"Ventil"}, {"Nr"}})}});

  // Each row links two entries. The key begins with EcriD, so idxEcriC is what lets a transfer be
  // found from its other entry as well.
  t.push_back({"Viremnt",
               {
                   integer("EcriD").not_null(),
                   integer("EcriC").not_null(),
               },
               {
                   primary_key(kPrimaryKey, {{"EcriD"}, {"EcriC"}}),
                   plain_index("idxEcriC", {{"EcriC"}}),
               }});

  // Ecri is required and indexed, so every schedule names an entry and the schedules of an entry
  // can be found. Emprunt may be NULL for schedules without a loan, and idxDtech orders schedules
  // by their next date.
  t.push_back({"Echeanc",
               {
                   integer("Code").not_null(),
                   varchar("Lib", kLabel),
                   letter("Etat").not_null(),
                   integer("Ecri").not_null(),
                   smallint("Period"),
                   date("Dtfin"),
                   integer("Nbech"),
                   date("Dtech"),
                   remark("Rmq"),
                   letter("Autosai").not_null(),
                   letter("TypeEcri").not_null(),
                   smallint("Moisvalid").not_null(),
                   integer("Emprunt"),
               },
               {
                   primary_key(kPrimaryKey, {{"Code"}}),
                   plain_index("idxEcri", {{"Ecri"}}),
                   plain_index("idxDtech", {{"Dtech"}}),
                   plain_index("idxEmprunt", {{"Emprunt"}}),
               }});

  // Simu is the only required field besides Code, and Echeance is indexed for finding a loan from
  // its schedule. LogoOrganisme is a graphic field, like Compte.Logobanque.
  t.push_back({"Emprunt",
               {
                   integer("Code").not_null(),
                   varchar("Lib", kLabel),
                   varchar("Motif", 100),
                   varchar("Organisme", kLabel),
                   graphic("LogoOrganisme"),
                   varchar("Devise", kCurrencyCode),
                   currency("MtEmprunte"),
                   floating("TxNominalAn"),
                   integer("NbEch"),
                   currency("MtEch"),
                   smallint("TypeAssu"),
                   currency("MtAssu"),
                   currency("MtFrais"),
                   date("DtPremEch"),
                   smallint("Simu").not_null(),
                   currency("MtTotInter"),
                   currency("MtTotAssu"),
                   integer("Echeance"),
                   remark("Rmq"),
                   varchar("WebURL", kWebAddress),
                   varchar("WebID", kWebId),
               },
               {
                   primary_key(kPrimaryKey, {{"Code"}}),
                   plain_index("idxEcheance", {{"Echeance"}}),
               }});

  // One row per numbered instalment of a loan; the key (Emprunt, Nr) forbids two rows with the
  // same number for one loan.
  t.push_back({"Amort",
               {
                   integer("Emprunt").not_null(),
                   integer("Nr").not_null(),
                   date("DtEch"),
                   currency("MtCapitalDu"),
                   currency("MtAmort"),
                   currency("MtInter"),
                   currency("MtAssu"),
                   currency("MtEch"),
               },
               {primary_key(kPrimaryKey, {{"Emprunt"}, {"Nr"}})}});

  // NbMois and MoisDeb are required but have defaults of 12 and 1. A step whose mapping may_skip
  // them therefore leaves a valid row rather than breaking the constraint.
  t.push_back({"Budget",
               {
                   integer("Code").not_null(),
                   varchar("Lib", kLabel),
                   varchar("Devise", kCurrencyCode),
                   smallint("AnneeRef"),
                   smallint("NbMois").not_null().with_default("12"),
                   remark("Rmq"),
                   smallint("MoisDeb").not_null().with_default("1"),
               },
               {primary_key(kPrimaryKey, {{"Code"}})}});

  // Declared as a variable, not inline, because the monthly amount fields come from
  // monthly_amounts and must be inserted between the key fields and the trailing Rmq and
  // Rubmasquee. The field order ends up as Budget, Rubrique, the amounts, Rmq, Rubmasquee.
  TableDecl budget_lines{
      "Budgetlig",
      {integer("Budget").not_null(), varchar("Rubrique", kCategoryCode).not_null()},
      {primary_key(kPrimaryKey, {{"Budget"}, {"Rubrique"}}),
       plain_index("idxRubrique", {{"Rubrique"}})}};
  // Each FieldDecl that monthly_amounts returns is copied onto the end of the field list, keeping
  // the order that monthly_amounts gives.
  for (FieldDecl& amount : monthly_amounts("Mt")) budget_lines.fields.push_back(amount);
  budget_lines.fields.push_back(remark("Rmq"));
  // Rubmasquee is a required one-letter code, so every budget line insert must supply it.
  budget_lines.fields.push_back(letter("Rubmasquee").not_null());
  // Moved in because budget_lines is not used after this point.
  t.push_back(std::move(budget_lines));

  // Etat is the only required field besides Code; idxDtech orders reminders by their date.
  t.push_back({"AideMem",
               {
                   integer("Code").not_null(),
                   varchar("Lib", 100),
                   remark("Rmq"),
                   smallint("Type"),
                   letter("Etat").not_null(),
                   date("Dtech"),
                   smallint("Nbjours"),
               },
               {
                   primary_key(kPrimaryKey, {{"Code"}}),
                   plain_index("idxDtech", {{"Dtech"}}),
               }});

  // Receives the counters that the last step inserts from parameter_rows, each with Vn1 set to 0.
  // Every ParameterRow code must fit 30 characters and every label 60, and a repeated code would
  // break the key.
  t.push_back({"Param",
               {
                   varchar("Code", 30).not_null(),
                   varchar("Lib", 60).not_null(),
                   integer("Vn1").not_null(),
               },
               {primary_key(kPrimaryKey, {{"Code"}})}});

  return schema;
}

}  // namespace

// The function-local static is built by declare() on the first call only, and C++ makes that
// initialization happen once even with concurrent callers. The returned reference stays valid for
// the rest of the program, and callers share the same object.
const SchemaDecl& new_dossier_schema() {
  static const SchemaDecl schema = declare();
  return schema;
}

}  // namespace conversion
