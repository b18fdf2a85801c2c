// The old dossier as the wizard reads it: every field a conversion step reads, each table's
// primary index "PK_" + table name, and I_CompteDate, which keeps the operations of each account
// together in date order.
#include "conversion/dossier_schema.h"
#include "conversion/shared_field_sizes.h"

namespace conversion {

namespace {

using namespace schema_fields;
using namespace shared_fields;

constexpr int kComment = 255;  // the one-line comment of an operation or a split line

// Builds the declaration table by table. The pre-run check walks the tables in this order, so its
// missing-table blockers and row-count summary lines come out in the same order.
SchemaDecl declare() {
  SchemaDecl schema;
  auto& t = schema.tables;

  // The pre-run check reads VersionCourante from the first Dossier row it meets and compares it
  // with the version the steps expect.
  t.push_back({"Dossier",
               {
                   varchar("Id", 38).not_null(),  // the dossier's GUID in text form
                   integer("VersionCourante"),
                   varchar("Nom", 40),
                   varchar("Prenom", 40),
                   varchar("Adresse1", kAddressLine),
                   varchar("Adresse2", kAddressLine),
                   varchar("Adresse3", kAddressLine),
                   varchar("CodePostal", kPostcode),
                   varchar("Ville", kTown),
                   remark("Commentaires"),
                   varchar("CodeDeviseDossier", kCurrencyCode),
               },
               {primary_key("PK_Dossier", {{"Id"}})}});

  // Keyed by CodeDevise alone; the pre-run check lists these codes in PK_Devises order in its
  // summary.
  t.push_back({"Devises",
               {
                   varchar("CodeDevise", kCurrencyCode).not_null(),
                   varchar("LibelleDevise", 30),
                   varchar("SymboleDevise", 5),
                   smallint("ZoneEuro"),
                   smallint("NombreDecimales"),
               },
               {primary_key("PK_Devises", {{"CodeDevise"}})}});

  // One rate per pair and day: the date carries no time.
  t.push_back({"Change",
               {
                   varchar("CodeDevise1", kCurrencyCode).not_null(),
                   varchar("CodeDevise2", kCurrencyCode).not_null(),
                   date("DateTaux").not_null(),
                   floating("TauxChange"),
               },
               {primary_key("PK_Change", {{"CodeDevise1"}, {"CodeDevise2"}, {"DateTaux"}})}});

  // Keyed by CodeTiers alone; Operations and Echeances each carry both a CodeTiers and a
  // LibelleTiers of the same kLabel size.
  t.push_back({"Tiers",
               {
                   integer("CodeTiers").not_null(),
                   varchar("LibelleTiers", kLabel),
                   varchar("CodeCategorieParDefaut", kCategoryCode),
                   varchar("Adresse1", kAddressLine),
                   varchar("Adresse2", kAddressLine),
                   varchar("Adresse3", kAddressLine),
                   varchar("CodePostal", kPostcode),
                   varchar("Ville", kTown),
                   varchar("Telephone", 20),
                   varchar("Mail", 80),
                   varchar("URL", 120),
                   remark("Commentaire"),
               },
               {primary_key("PK_Tiers", {{"CodeTiers"}})}});

  // Keyed by CodePaiement. Operations and Echeances hold such a code in ModePaiement and Comptes
  // in ModePaiementDefaut, all declared integer like this key.
  t.push_back({"Paiements",
               {
                   integer("CodePaiement").not_null(),
                   varchar("LibellePaiement", 30),
               },
               {primary_key("PK_Paiements", {{"CodePaiement"}})}});

  // The pre-run check maps each CodeCompte to its CodeDevise, and reconciliation takes
  // SoldeInitial, LibelleCompte and CodeDevise from here; both read rows in PK_Comptes order.
  t.push_back({"Comptes",
               {
                   integer("CodeCompte").not_null(),
                   varchar("LibelleCompte", kLabel),
                   varchar("IntituleCompte", kLabel),
                   varchar("AdresseDomiciliation1", kAddressLine),
                   varchar("AdresseDomiciliation2", kAddressLine),
                   varchar("AdresseDomiciliation3", kAddressLine),
                   varchar("CodePostalDomiciliation", kPostcode),
                   varchar("VilleDomiciliation", kTown),
                   varchar("CodeBanque", 5),
                   varchar("LibelleBanque", kLabel),
                   varchar("CodeGuichet", 5),
                   varchar("NumeroCompte", 20),
                   varchar("CleRIB", 2),
                   integer("DernierNumeroCheque1"),
                   integer("DernierNumeroCheque2"),
                   integer("DernierNumeroCheque3"),
                   integer("NombreOperations"),
                   smallint("EtatCompte"),
                   varchar("CodeDevise", kCurrencyCode).not_null(),
                   integer("ModePaiementDefaut"),
                   currency("SoldeInitial"),
                   currency("SoldeMinimal"),
                   currency("SoldeMaximal"),
                   remark("Commentaire"),
                   varchar("CodeIBAN", 34),
                   varchar("CodeSWIFT", 11),
                   varchar("AdresseServiceEnLigne", 255),
                   varchar("IdentifiantServiceEnLigne", 50),
                   graphic("LogoBanque"),
               },
               {primary_key("PK_Comptes", {{"CodeCompte"}})}});

  // CodeCategorieParente is declared with the key's size kCategoryCode, as are the CodeCategorie
  // fields of Ventilation and LignesBudgets and CodeCategorieParDefaut of Tiers.
  t.push_back({"Categories",
               {
                   varchar("CodeCategorie", kCategoryCode).not_null(),
                   varchar("LibelleCategorie", 40),
                   smallint("TypeCategorie"),
                   varchar("NatureParDefaut", 100),
                   remark("Commentaire"),
                   varchar("CodeCategorieParente", kCategoryCode),
               },
               {primary_key("PK_Categories", {{"CodeCategorie"}})}});

  // The pre-run check walks this table through I_CompteDate, requires both codes, checks a rate
  // from CodeDevise to the account's currency at DateOperation and follows CodeVentilation into
  // Ventilation. Reconciliation sums MontantDeviseCompte per account, subtracting it where
  // SensOperation is 1.
  t.push_back(
      {"Operations",
       {
           integer("CodeOperation").not_null(),
           integer("CodeCompte").not_null(),
           date("DateOperation").not_null(),
           smallint("TypeOperation"),
           smallint("EtatOperation"),
           varchar("CodeDevise", kCurrencyCode).not_null(),
           smallint("SensOperation"),
           currency("MontantDeviseCompte"),
           currency("MontantDeviseOperation"),
           integer("NombreLignesVentilation"),
           integer("CodeVentilation"),
           integer("ModePaiement"),
           varchar("LibelleTiers", kLabel),
           varchar("Commentaires", kComment),
           date("DateDebit"),
           integer("NumeroCheque"),
           integer("CodeTiers"),
       },
       {
           primary_key("PK_Operations", {{"CodeOperation"}}),
           // The code last makes the order total, so equal dates always read back alike.
           plain_index("I_CompteDate", {{"CodeCompte"}, {"DateOperation"}, {"CodeOperation"}}),
       }});

  // The two-part key lets one CodeVentilation own several lines numbered by NumeroLigne. An
  // operation or schedule reaches its lines through its own CodeVentilation, and the pre-run check
  // reports a code that is referred to but owns no line.
  t.push_back({"Ventilation",
               {
                   integer("CodeVentilation").not_null(),
                   integer("NumeroLigne").not_null(),
                   varchar("CodeCategorie", kCategoryCode),
                   smallint("SensVentilation"),
                   currency("MontantDeviseCompte"),
                   currency("MontantDeviseOperation"),
                   varchar("Commentaires", kComment),
               },
               {primary_key("PK_Ventilation", {{"CodeVentilation"}, {"NumeroLigne"}})}});

  // A row pairs a debit and a credit operation code; the key on both makes each pair unique. The
  // pre-run check reports any row where either side names no operation read from Operations.
  t.push_back({"Virements",
               {
                   integer("CodeOperationDebit").not_null(),
                   integer("CodeOperationCredit").not_null(),
               },
               {primary_key("PK_Virements", {{"CodeOperationDebit"}, {"CodeOperationCredit"}})}});

  // CodeCompteCredit is nullable: the pre-run check reads it only for schedules whose TypeEcheance
  // is a transfer, and checks the rate at DateProchaineEcheance for each account it reads.
  t.push_back({"Echeances",
               {
                   integer("CodeEcheance").not_null(),
                   varchar("LibelleEcheance", kLabel),
                   smallint("TypeEcheance"),
                   integer("CodeCompte").not_null(),
                   integer("CodeCompteCredit"),
                   varchar("CodeDevise", kCurrencyCode).not_null(),
                   date("DateProchaineEcheance"),
                   currency("MontantDeviseEcheance"),
                   integer("NombreLignesVentilation"),
                   integer("CodeVentilation"),
                   integer("ModePaiement"),
                   varchar("LibelleTiers", kLabel),
                   varchar("Commentaires", kComment),
                   integer("CodeTiers"),
                   smallint("PeriodiciteEcheance"),
                   date("DateDerniereEcheance"),
                   integer("NombreEcheancesRestantes"),
                   integer("CodeEmprunt"),
               },
               {primary_key("PK_Echeances", {{"CodeEcheance"}})}});

  // CodeEmprunt is the key here and also appears in Echeances and, as the first key part, in
  // Amortissements.
  t.push_back({"Emprunts",
               {
                   integer("CodeEmprunt").not_null(),
                   varchar("LibelleEmprunt", kLabel),
                   varchar("MotifEmprunt", 100),
                   varchar("OrganismePreteur", kLabel),
                   graphic("LogoOrganismePreteur"),
                   varchar("CodeDevise", kCurrencyCode),
                   currency("MontantEmprunte"),
                   floating("TauxNominalAnnuel"),
                   integer("NombreEcheances"),
                   currency("MontantEcheance"),
                   smallint("TypeAssurance"),
                   currency("MontantAssurance"),
                   currency("MontantFrais"),
                   date("DatePremiereEcheance"),
                   currency("MontantTotalInterets"),
                   currency("MontantTotalAssurance"),
                   integer("CodeEcheance"),
                   remark("Commentaire"),
               },
               {primary_key("PK_Emprunts", {{"CodeEmprunt"}})}});

  // The two-part key allows one row per NumeroEcheance within each CodeEmprunt.
  t.push_back({"Amortissements",
               {
                   integer("CodeEmprunt").not_null(),
                   integer("NumeroEcheance").not_null(),
                   date("DateEcheance"),
                   currency("MontantCapitalDu"),
                   currency("MontantAmortissement"),
                   currency("MontantInterets"),
                   currency("MontantAssurance"),
                   currency("MontantEcheance"),
               },
               {primary_key("PK_Amortissements", {{"CodeEmprunt"}, {"NumeroEcheance"}})}});

  // Keyed by CodeBudget; its lines live in LignesBudgets under the same code.
  t.push_back({"Budgets",
               {
                   integer("CodeBudget").not_null(),
                   varchar("LibelleBudget", kLabel),
                   varchar("CodeDevise", kCurrencyCode),
                   smallint("Annee"),
                   remark("Commentaire"),
               },
               {primary_key("PK_Budgets", {{"CodeBudget"}})}});

  // Built as a named declaration rather than in place, so the monthly amount fields can be
  // appended after the two key fields before the table is moved into the list.
  TableDecl budget_lines{
      "LignesBudgets",
      {integer("CodeBudget").not_null(), varchar("CodeCategorie", kCategoryCode).not_null()},
      {primary_key("PK_LignesBudgets", {{"CodeBudget"}, {"CodeCategorie"}})}};
  // Each field that monthly_amounts returns for the prefix is copied in the order it returns them,
  // after CodeBudget and CodeCategorie.
  for (FieldDecl& amount : monthly_amounts("Montant")) budget_lines.fields.push_back(amount);
  t.push_back(std::move(budget_lines));

  // Keyed by CodeTache; no other table declared here refers to it.
  t.push_back({"Taches",
               {
                   integer("CodeTache").not_null(),
                   varchar("LibelleTache", 100),
                   remark("Commentaires"),
                   smallint("EtatTache"),
                   date("DateEcheance"),
               },
               {primary_key("PK_Taches", {{"CodeTache"}})}});

  return schema;
}

}  // namespace

// The declaration is built on the first call and kept in a function-local static, whose
// initialization C++ runs once even with concurrent callers. Every call returns a reference to
// that same object, which stays valid until the program ends.
const SchemaDecl& old_dossier_schema() {
  static const SchemaDecl schema = declare();
  return schema;
}

}  // namespace conversion
