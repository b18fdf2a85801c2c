/*
 * Declares, as data, how each conversion step fills each table of the new dossier, and checks
 * those declarations against the old and new schema declarations. The Loop builder assembles one
 * TableMapping per insert loop, and declare_mappings lists them in step order; mapping_inventory
 * builds that list once, on first call. mapping_problems walks each mapping, checking its tables,
 * index, read fields and every field mapping, then required fields. It then checks unique keys
 * across all mappings, the order in which loops empty their destination and the lookups the steps
 * query. It returns one text per problem found, so an empty result means every check passed.
 */
#include "conversion/mapping_inventory.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace conversion {

namespace {

// Builds one insert loop line by line; copies default to the loop's source table.
class Loop {
 public:
  // source_index is only checked to exist on the source table, and an empty one skips that check.
  // empties_dest marks a loop that empties its destination before writing, which
  // check_emptying_order compares against earlier loops.
  Loop(std::string step, std::string source_table, std::string source_index, std::string dest_table,
       bool empties_dest) {
    m_.step = std::move(step);
    m_.source_table = std::move(source_table);
    m_.source_index = std::move(source_index);
    m_.dest_table = std::move(dest_table);
    m_.empties_dest = empties_dest;
  }

  // A loop that may read a source row more than once can write a copied key twice, so
  // key_is_backed refuses to treat its copied keys as unique.
  Loop& repeats_rows() {
    m_.repeats_rows = true;
    return *this;
  }
  // Records a source field the step reads without writing it anywhere; mapping_problems only
  // checks that the field exists in the old schema.
  Loop& reads(std::string source_field) {
    m_.reads.push_back(here(std::move(source_field)));
    return *this;
  }
  Loop& copy(std::string field, std::string source_field) {
    // The source is bound to the loop's own source table through here, which key_is_backed
    // requires of a key column.
    return add(std::move(field), Origin::kCopy, ValueKind::kSourceValue,
               {here(std::move(source_field))});
  }
  // A copied text replaced by `fallback` when empty.
  Loop& copy_or(std::string field, std::string source_field, std::string fallback) {
    copy(std::move(field), std::move(source_field));
    // fields.back() is the entry copy just appended. A non-empty value makes never_null count the
    // field as always written, and check_field_mapping checks the fallback as a text of its own
    // length.
    m_.fields.back().value = std::move(fallback);
    return *this;
  }
  // Copied only when the source passes a test, NULL otherwise.
  Loop& copy_or_null(std::string field, std::string source_field) {
    copy(std::move(field), std::move(source_field));
    // or_null makes never_null return false and keeps key_is_backed from accepting this field as a
    // copied key column.
    m_.fields.back().or_null = true;
    return *this;
  }
  // A value read from whichever of several source fields the calling step has.
  Loop& copy_any(std::string field, std::vector<SourceRef> sources) {
    // Unlike copy, each source names its own table. never_null needs every listed source to be
    // required, and check_field_mapping checks each source against the destination, keeping the
    // last failure it finds.
    return add(std::move(field), Origin::kCopy, ValueKind::kSourceValue, std::move(sources));
  }
  Loop& join(std::string field, std::vector<std::string> source_fields, std::string separator) {
    add(std::move(field), Origin::kJoin, ValueKind::kText, here(std::move(source_fields)));
    // For a join, value holds the separator, which check_field_mapping counts once between each
    // pair of sources when sizing the text.
    m_.fields.back().value = std::move(separator);
    return *this;
  }
  Loop& constant(std::string field, ValueKind kind, std::string value) {
    add(std::move(field), Origin::kConstant, kind, {});
    // The literal is kept as text; check_field_mapping parses it against its kind, so an integer
    // constant must be plain decimal digits within the kind's range.
    m_.fields.back().value = std::move(value);
    return *this;
  }
  Loop& null(std::string field) {
    return add(std::move(field), Origin::kNull, ValueKind::kNull, {});
  }
  // A letter code chosen from the value of `source_field`.
  Loop& letter(std::string field, std::string letters, std::string source_field) {
    computed(std::move(field), ValueKind::kLetter, {std::move(source_field)});
    // value holds the letters the code is chosen from. The field is computed, so it counts as
    // always written, and its destination is checked to hold one letter.
    m_.fields.back().value = std::move(letters);
    return *this;
  }
  // Never NULL, unless sometimes_unassigned() follows.
  Loop& computed(std::string field, ValueKind kind, std::vector<std::string> source_fields) {
    add(std::move(field), Origin::kComputed, kind, here(std::move(source_fields)));
    // never_null trusts this flag alone for computed fields, so the step must write a value in
    // every row.
    m_.fields.back().always = true;
    return *this;
  }
  // The last field is left unassigned for some source values (and NULL for others).
  Loop& sometimes_unassigned() {
    // Clearing always makes never_null false, so check_required reports a required destination fed
    // this way. check_field_mapping also reports the field when its destination declares a
    // default.
    m_.fields.back().may_skip = true;
    m_.fields.back().always = false;
    return *this;
  }
  Loop& fresh() {
    // Marks a key the step generates instead of copying; check_unique_keys skips every unique
    // index that has such a column.
    m_.fields.back().fresh = true;
    return *this;
  }

  // Moves the mapping out, so done must be the last call on a Loop.
  TableMapping done() { return std::move(m_); }

 private:
  // For the parameter loops the source table is empty, so any reference made here would name no
  // table.
  SourceRef here(std::string field) const { return SourceRef{m_.source_table, std::move(field)}; }
  std::vector<SourceRef> here(std::vector<std::string> fields) const {
    std::vector<SourceRef> refs;
    for (auto& name : fields) refs.push_back(here(std::move(name)));
    return refs;
  }

  // Each field starts with default flags and an empty value; the builder methods that need more
  // set them afterwards on fields.back().
  Loop& add(std::string field, Origin origin, ValueKind kind, std::vector<SourceRef> sources) {
    FieldMapping mapping;
    mapping.field = std::move(field);
    mapping.origin = origin;
    mapping.kind = kind;
    mapping.sources = std::move(sources);
    m_.fields.push_back(std::move(mapping));
    return *this;
  }

  TableMapping m_;
};

constexpr ValueKind kSmall = ValueKind::kSmallInt;
constexpr ValueKind kInt = ValueKind::kInteger;

// The order of this list matters: check_emptying_order reports any loop that empties a table an
// earlier entry already wrote. Loops that add to a table another step filled, such as the schedule
// loops into Ecri and Viremnt, are therefore declared with empties_dest false and after it.
std::vector<TableMapping> declare_mappings() {
  std::vector<TableMapping> all;

  // The dossier loop has no source index, so mapping_problems checks only that the source table
  // exists. DtCreat and DtModif are computed with no sources and count as always written.
  all.push_back(Loop("CreeDossier", "Dossier", "", "Dossier", true)
                    .reads("VersionCourante")
                    .copy_or("Nom", "Nom", "X")
                    .copy("Prenom", "Prenom")
                    .join("Lib", {"Prenom", "Nom"}, " ")
                    .copy("ID", "Id")
                    .copy("Adr1", "Adresse1")
                    .copy("Adr2", "Adresse2")
                    .copy("Adr3", "Adresse3")
                    .copy("Cp", "CodePostal")
                    .copy("Ville", "Ville")
                    .null("Tel")
                    .copy("Rmq", "Commentaires")
                    .null("Period")
                    .copy("Devise", "CodeDeviseDossier")
                    .constant("Motpasse", ValueKind::kText, "")
                    .null("DtTransiEuro")
                    .null("DtPassEuro")
                    .computed("DtCreat", ValueKind::kDateTime, {})
                    .computed("DtModif", ValueKind::kDateTime, {})
                    .constant("TmpOuv", kInt, "0")
                    .constant("NbOuv", kInt, "0")
                    .null("DtSvg")
                    .constant("NbSvg", kInt, "0")
                    .constant("Ver", ValueKind::kText, "09005")
                    .constant("Type", ValueKind::kLetter, "S")
                    .constant("Comp", kSmall, "0")
                    .constant("Util", kSmall, "0")
                    .constant("SavRecalc", kSmall, "1")
                    .constant("SavReactu", kSmall, "1")
                    .constant("SavCompact", kSmall, "1")
                    .constant("SavRepair", kSmall, "0")
                    .constant("SavInitPtr", kSmall, "1")
                    .done());

  all.push_back(Loop("TraiteDevises", "Devises", "PK_Devises", "Devise", true)
                    .copy("Code", "CodeDevise")
                    .copy("Lib", "LibelleDevise")
                    .copy("Symb", "SymboleDevise")
                    .null("Pays")
                    .letter("Zoneuro", "IO", "ZoneEuro")
                    .copy("Nbdec", "NombreDecimales")
                    .done());

  all.push_back(Loop("TraiteChanges", "Change", "PK_Change", "Changedv", true)
                    .copy("Devise1", "CodeDevise1")
                    .copy("Devise2", "CodeDevise2")
                    .copy("Dtmaj", "DateTaux")
                    .copy("Cours", "TauxChange")
                    .done());

  all.push_back(Loop("TraiteTiers", "Tiers", "PK_Tiers", "Tiers", true)
                    .copy("Code", "CodeTiers")
                    .copy("Lib", "LibelleTiers")
                    .copy("Rub", "CodeCategorieParDefaut")
                    .copy("Adr1", "Adresse1")
                    .copy("Adr2", "Adresse2")
                    .copy("Adr3", "Adresse3")
                    .copy("Cp", "CodePostal")
                    .copy("Ville", "Ville")
                    .copy("Tel", "Telephone")
                    .null("Fax")
                    .copy("Email", "Mail")
                    .copy("URL", "URL")
                    .copy("Rmq", "Commentaire")
                    .null("Region")
                    .null("Pays")
                    .null("Tel2")
                    .null("Fax2")
                    .null("Mobile")
                    .null("Nombqe")
                    .null("Codebqe")
                    .null("Guichetbqe")
                    .null("Numcpte")
                    .null("Clerib")
                    .null("Libre1")
                    .null("Libre2")
                    .null("Libre3")
                    .null("IBAN")
                    .null("SWIFT")
                    .done());

  all.push_back(Loop("TraitePaiements", "Paiements", "PK_Paiements", "Paiemnt", true)
                    .copy("Code", "CodePaiement")
                    .copy("Lib", "LibellePaiement")
                    .constant("Chqauto", kSmall, "0")
                    .null("Rmq")
                    .constant("Debitdiff", kSmall, "0")
                    .null("Limitediff")
                    .null("Jourdiff")
                    .done());

  // The account loop copies most fields one to one. Its date stamps are computed from no source
  // field, and its running balances start as constants that the steps adjust later.
  all.push_back(Loop("TraiteComptes", "Comptes", "PK_Comptes", "Compte", true)
                    .copy("Code", "CodeCompte")
                    .copy("Lib", "LibelleCompte")
                    .copy("Intitule", "IntituleCompte")
                    .copy("Adr1", "AdresseDomiciliation1")
                    .copy("Adr2", "AdresseDomiciliation2")
                    .copy("Adr3", "AdresseDomiciliation3")
                    .copy("Cp", "CodePostalDomiciliation")
                    .copy("Ville", "VilleDomiciliation")
                    .copy("Codebqe", "CodeBanque")
                    .copy("Nombqe", "LibelleBanque")
                    .copy("Guichetbqe", "CodeGuichet")
                    .copy("Num", "NumeroCompte")
                    .copy("Clerib", "CleRIB")
                    .constant("Type", ValueKind::kLetter, "B")
                    .copy("Numchq1", "DernierNumeroCheque1")
                    .copy("Numchq2", "DernierNumeroCheque2")
                    .copy("Numchq3", "DernierNumeroCheque3")
                    .null("Numchq4")
                    .computed("Dtcreat", ValueKind::kDateTime, {})
                    .computed("Dtmodif", ValueKind::kDateTime, {})
                    .null("Dtpoint")
                    .copy("Nboper", "NombreOperations")
                    .constant("Nboperarch", kInt, "0")
                    .constant("Dernecr", kInt, "0")  // the step's spelling of DernEcr
                    .copy("Verrouille", "EtatCompte")
                    .copy("Devise", "CodeDevise")
                    .copy("Paimnt", "ModePaiementDefaut")
                    .constant("Aff", kSmall, "1")
                    .copy("Soldeinit", "SoldeInitial")
                    .copy("Soldemin", "SoldeMinimal")
                    .copy("Soldemax", "SoldeMaximal")
                    .constant("Soldereel", ValueKind::kDouble, "0")
                    .constant("Soldebqe", ValueKind::kDouble, "0")
                    .constant("Soldediff", ValueKind::kDouble, "0")
                    .constant("Debitdiff", kSmall, "1")
                    .copy("Rmq", "Commentaire")
                    .null("Classeur")
                    .copy("IBAN", "CodeIBAN")
                    .copy("SWIFT", "CodeSWIFT")
                    .copy("WebURL", "AdresseServiceEnLigne")
                    .copy("WebID", "IdentifiantServiceEnLigne")
                    .constant("WebIDCpte", kInt, "0")
                    .copy("Logobanque", "LogoBanque")
                    .null("Filtredef")
                    .constant("Nrfavori", kInt, "0")
                    .done());

  all.push_back(Loop("TraiteCategories", "Categories", "PK_Categories", "Rubrique", true)
                    .copy("Code", "CodeCategorie")
                    .join("Lib", {"CodeCategorie", "LibelleCategorie"}, "-")
                    .letter("Categ", "DR", "TypeCategorie")
                    .constant("Affect", kSmall, "1")
                    .copy("Nature", "NatureParDefaut")
                    .copy("Rmq", "Commentaire")
                    .copy("RubParent", "CodeCategorieParente")
                    .done());

  // Etat and Dtpoint are sometimes left unassigned, so check_required reports them if they are
  // required, and check_field_mapping reports them if they have a default. Nr is computed from the
  // operation's account.
  all.push_back(Loop("TraiteOperations", "Operations", "I_CompteDate", "Ecri", true)
                    .copy("Code", "CodeOperation")
                    .copy("Cpte", "CodeCompte")
                    .computed("Nr", kInt, {"CodeCompte"})
                    .copy("Dt", "DateOperation")
                    .constant("Genre", ValueKind::kLetter, "O")
                    .letter("Type", "NV", "TypeOperation")
                    .letter("Etat", "EDA", "EtatOperation")
                    .sometimes_unassigned()
                    .computed("Dtpoint", ValueKind::kDateTime, {"EtatOperation"})
                    .sometimes_unassigned()
                    .copy("Devise", "CodeDevise")
                    .letter("Sens", "DC", "SensOperation")
                    .copy("Mt", "MontantDeviseCompte")
                    .copy("Nrventil", "NombreLignesVentilation")
                    .copy("Ventil", "CodeVentilation")
                    .copy("Paimnt", "ModePaiement")
                    .copy("Tiers", "LibelleTiers")
                    .copy("Nature", "Commentaires")
                    .copy("Dtdeb", "DateDebit")
                    .constant("Mtdvd", kSmall, "0")
                    .constant("Arch", kSmall, "0")
                    .copy("Numchq", "NumeroCheque")
                    .copy("Codetiers", "CodeTiers")
                    .done());

  // Only for an operation in a currency other than its account's.
  all.push_back(Loop("TraiteOperations", "Operations", "I_CompteDate", "Ecridv", false)
                    .copy("Ecri", "CodeOperation")
                    .copy("Devise", "CodeDevise")
                    .computed("Cours", ValueKind::kDouble, {"CodeDevise", "DateOperation"})
                    .copy("Mtdv", "MontantDeviseOperation")
                    .done());

  // Called by steps 8 and 10 for every operation or schedule that has split lines; a code's
  // lines are copied the first time it is referred to, their companions the first time a
  // reference in a foreign currency needs them.
  all.push_back(Loop("TraiteVentilation", "Ventilation", "PK_Ventilation", "Ventil", false)
                    .copy("Code", "CodeVentilation")
                    .copy("Nr", "NumeroLigne")
                    .copy("Rubrique", "CodeCategorie")
                    .letter("Sens", "DC", "SensVentilation")
                    .copy("Mt", "MontantDeviseCompte")
                    .copy("Nature", "Commentaires")
                    .null("Classe")
                    .constant("Mtdvd", kSmall, "0")
                    .done());

  // The currency comes from whichever caller, Operations or Echeances, invoked the step; copy_any
  // lists both sources, each checked against Devise.
  all.push_back(Loop("TraiteVentilation", "Ventilation", "PK_Ventilation", "Ventildv", false)
                    .copy("Ventil", "CodeVentilation")
                    .copy("Nr", "NumeroLigne")
                    .copy_any("Devise", {{"Operations", "CodeDevise"}, {"Echeances", "CodeDevise"}})
                    .computed("Cours", ValueKind::kDouble, {})
                    .copy("Mtdv", "MontantDeviseOperation")
                    .done());

  // Both transfer ends are plain copies from Virements, so check_unique_keys requires a unique
  // index of Virements to back any unique key on them.
  all.push_back(Loop("TraiteVirements", "Virements", "PK_Virements", "Viremnt", true)
                    .copy("EcriD", "CodeOperationDebit")
                    .copy("EcriC", "CodeOperationCredit")
                    .done());

  // One entry per debit or credit schedule, two per transfer schedule.
  all.push_back(
      Loop("TraiteEcheances", "Echeances", "PK_Echeances", "Ecri", false)
          .reads("TypeEcheance")
          .computed("Code", kInt, {})
          .fresh()
          .copy_any("Cpte", {{"Echeances", "CodeCompte"}, {"Echeances", "CodeCompteCredit"}})
          .computed("Nr", kInt, {"CodeCompte", "CodeCompteCredit"})
          .copy("Dt", "DateProchaineEcheance")
          .constant("Genre", ValueKind::kLetter, "P")
          .letter("Type", "NV", "TypeEcheance")
          .constant("Etat", ValueKind::kLetter, "E")
          .null("Dtpoint")
          .copy("Devise", "CodeDevise")
          .letter("Sens", "DC", "TypeEcheance")
          .computed("Mt", ValueKind::kDouble,
                    {"MontantDeviseEcheance", "CodeDevise", "DateProchaineEcheance"})
          .copy("Nrventil", "NombreLignesVentilation")
          .copy("Ventil", "CodeVentilation")
          .copy("Paimnt", "ModePaiement")
          .copy("Tiers", "LibelleTiers")
          .copy("Nature", "Commentaires")
          .null("Dtdeb")
          .constant("Mtdvd", kSmall, "0")
          .constant("Arch", kSmall, "0")
          .null("Numchq")
          .copy("Codetiers", "CodeTiers")
          .done());

  all.push_back(Loop("TraiteEcheances", "Echeances", "PK_Echeances", "Ecridv", false)
                    .computed("Ecri", kInt, {})
                    .fresh()
                    .copy("Devise", "CodeDevise")
                    .computed("Cours", ValueKind::kDouble, {"CodeDevise", "DateProchaineEcheance"})
                    .copy("Mtdv", "MontantDeviseEcheance")
                    .done());

  all.push_back(Loop("TraiteEcheances", "Echeances", "PK_Echeances", "Viremnt", false)
                    .computed("EcriD", kInt, {})
                    .fresh()
                    .computed("EcriC", kInt, {})
                    .fresh()
                    .done());

  // Period is sometimes unassigned. Emprunt is copied only when the old code passes the step's
  // test and is NULL otherwise, so it may not be a required field.
  all.push_back(Loop("TraiteEcheances", "Echeances", "PK_Echeances", "Echeanc", true)
                    .copy("Code", "CodeEcheance")
                    .copy("Lib", "LibelleEcheance")
                    .constant("Etat", ValueKind::kLetter, "F")
                    .computed("Ecri", kInt, {})
                    .computed("Period", kSmall, {"PeriodiciteEcheance"})
                    .sometimes_unassigned()
                    .copy("Dtfin", "DateDerniereEcheance")
                    .copy("Nbech", "NombreEcheancesRestantes")
                    .copy("Dtech", "DateProchaineEcheance")
                    .copy("Rmq", "Commentaires")
                    .constant("Autosai", ValueKind::kLetter, "N")
                    .letter("TypeEcri", "NV", "TypeEcheance")
                    .constant("Moisvalid", kSmall, "0")
                    .copy_or_null("Emprunt", "CodeEmprunt")
                    .done());

  // Echeance is copied only when it passes the step's test and is NULL otherwise, which never_null
  // reports as possibly NULL.
  all.push_back(Loop("TraiteEmprunts", "Emprunts", "PK_Emprunts", "Emprunt", true)
                    .copy("Code", "CodeEmprunt")
                    .copy("Lib", "LibelleEmprunt")
                    .copy("Motif", "MotifEmprunt")
                    .copy("Organisme", "OrganismePreteur")
                    .copy("LogoOrganisme", "LogoOrganismePreteur")
                    .copy("Devise", "CodeDevise")
                    .copy("MtEmprunte", "MontantEmprunte")
                    .copy("TxNominalAn", "TauxNominalAnnuel")
                    .copy("NbEch", "NombreEcheances")
                    .copy("MtEch", "MontantEcheance")
                    .copy("TypeAssu", "TypeAssurance")
                    .copy("MtAssu", "MontantAssurance")
                    .copy("MtFrais", "MontantFrais")
                    .copy("DtPremEch", "DatePremiereEcheance")
                    .constant("Simu", kSmall, "0")
                    .copy("MtTotInter", "MontantTotalInterets")
                    .copy("MtTotAssu", "MontantTotalAssurance")
                    .copy_or_null("Echeance", "CodeEcheance")
                    .copy("Rmq", "Commentaire")
                    .null("WebURL")
                    .null("WebID")
                    .done());

  all.push_back(Loop("TraiteAmortissements", "Amortissements", "PK_Amortissements", "Amort", true)
                    .copy("Emprunt", "CodeEmprunt")
                    .copy("Nr", "NumeroEcheance")
                    .copy("DtEch", "DateEcheance")
                    .copy("MtCapitalDu", "MontantCapitalDu")
                    .copy("MtAmort", "MontantAmortissement")
                    .copy("MtInter", "MontantInterets")
                    .copy("MtAssu", "MontantAssurance")
                    .copy("MtEch", "MontantEcheance")
                    .done());

  all.push_back(Loop("TraiteBudgets", "Budgets", "PK_Budgets", "Budget", true)
                    .copy("Code", "CodeBudget")
                    .copy("Lib", "LibelleBudget")
                    .copy("Devise", "CodeDevise")
                    .copy("AnneeRef", "Annee")
                    .constant("NbMois", kSmall, "12")
                    .copy("Rmq", "Commentaire")
                    .constant("MoisDeb", kSmall, "1")
                    .done());

  // Built in steps because the twelve month columns come from a loop.
  Loop budget_lines("TraiteLignesBudgets", "LignesBudgets", "PK_LignesBudgets", "Budgetlig", true);
  budget_lines.copy("Budget", "CodeBudget").copy("Rubrique", "CodeCategorie");
  for (int month = 1; month <= 12; ++month) {
    // Pads the month to two digits: month 3 gives "03", so Mt03 is copied from Montant03, and
    // month 12 gives Mt12 from Montant12.
    std::string mm = (month < 10 ? "0" : "") + std::to_string(month);
    budget_lines.copy("Mt" + mm, "Montant" + mm);
  }
  all.push_back(budget_lines.null("Rmq").constant("Rubmasquee", ValueKind::kLetter, "N").done());

  all.push_back(Loop("TraiteTaches", "Taches", "PK_Taches", "AideMem", true)
                    .copy("Code", "CodeTache")
                    .copy("Lib", "LibelleTache")
                    .copy("Rmq", "Commentaires")
                    .null("Type")
                    .letter("Etat", "TN", "EtatTache")
                    .copy("Dtech", "DateEcheance")
                    .null("Nbjours")
                    .done());

  // One Param loop per parameter row, all with the same step name and no source table. That empty
  // source makes mapping_problems skip the source checks and check_unique_keys skip their keys.
  // Because none empties Param, check_emptying_order never compares them.
  for (const ParameterRow& row : parameter_rows()) {
    all.push_back(Loop("PrepareParametres", "", "", "Param", false)
                      .constant("Code", ValueKind::kText, row.code)
                      .constant("Lib", ValueKind::kText, row.label)
                      .constant("Vn1", kInt, "0")
                      .done());
  }
  return all;
}

// --- checks ---

std::string describe(const FieldDecl& field) {
  // Shows the type followed by its size in parentheses when the size is positive, and the type
  // alone otherwise; copy_problem and kind_problem use it in their messages.
  return field.size > 0 ? field.type + "(" + std::to_string(field.size) + ")" : field.type;
}

// Only an integer destination can contain a range; any other family returns false, even for a
// small range.
bool contains_range(const TypeInfo& outer, std::int64_t low, std::int64_t high) {
  return outer.family == TypeFamily::kInteger && integer_min(outer) <= low &&
         integer_max(outer) >= high;
}

// Any kind other than kSmallInt gets the 32-bit range, so kInteger is checked against the full
// int32 bounds.
std::pair<std::int64_t, std::int64_t> kind_range(ValueKind kind) {
  if (kind == ValueKind::kSmallInt) {
    return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
  }
  return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
}

// A memo takes any length. A string takes the text only when its declared size is at least the
// length, counted in characters by callers that use utf8_length.
bool takes_text(const TypeInfo& dest, const FieldDecl& field, std::size_t length) {
  if (dest.family == TypeFamily::kMemo) return true;
  return dest.family == TypeFamily::kString && static_cast<std::size_t>(field.size) >= length;
}

// Returns the first field whose name matches under same_name. A second entry for the same field is
// reported separately as assigned twice and is never seen here.
const FieldMapping* find_mapping(const TableMapping& mapping, std::string_view field) {
  for (const FieldMapping& fm : mapping.fields) {
    if (same_name(fm.field, field)) return &fm;
  }
  return nullptr;
}

// A field missing from the old schema counts as not required, so never_null treats a copy from it
// as possibly NULL.
bool source_required(const SchemaDecl& old_schema, const SourceRef& ref) {
  const FieldDecl* field = old_schema.field(ref.table, ref.field);
  return field && field->required;
}

// True when the mapping writes a value in every row (the engine has no empty text: an empty one
// is stored as NULL).
bool never_null(const FieldMapping& fm, const SchemaDecl& old_schema) {
  auto required = [&](const SourceRef& ref) { return source_required(old_schema, ref); };
  switch (fm.origin) {
    case Origin::kCopy:
      // A copy that may be nulled, or that has no sources, can leave the field empty.
      if (fm.or_null || fm.sources.empty()) return false;
      // A non-empty fallback always fills the field; without one, every possible source must be
      // required, since copy_any may read any of them.
      return !fm.value.empty() || std::all_of(fm.sources.begin(), fm.sources.end(), required);
    case Origin::kJoin:
      // A non-empty separator always yields text, and otherwise one required source is enough to
      // keep the joined text non-empty.
      return !fm.value.empty() || std::any_of(fm.sources.begin(), fm.sources.end(), required);
    case Origin::kConstant:
      // Non-text constants are always written; text and letter constants must be non-empty, since
      // the engine stores an empty text as NULL.
      return (fm.kind != ValueKind::kText && fm.kind != ValueKind::kLetter) || !fm.value.empty();
    case Origin::kComputed:
      return fm.always;
    case Origin::kNull:
      return false;
  }
  return false;
}

// A type unknown to type_info counts as not autoinc.
bool is_autoinc(const FieldDecl& field) {
  auto type = type_info(field.type);
  return type && type->autoinc;
}

void check_field_mapping(const std::string& where, const FieldMapping& fm, const FieldDecl& dest,
                         const SchemaDecl& old_schema, std::vector<std::string>& problems) {
  // Any mapping onto an autoinc field is reported, whatever its origin.
  if (is_autoinc(dest)) problems.push_back(where + ": writes an autoinc field");
  // An unknown old value must stay unknown rather than take a made-up default.
  if (fm.may_skip && dest.default_value) {
    problems.push_back(where + ": left unassigned for some values, yet has a default");
  }
  std::vector<const FieldDecl*> sources;
  for (const SourceRef& ref : fm.sources) {
    const FieldDecl* source = old_schema.field(ref.table, ref.field);
    if (!source) {
      problems.push_back(where + ": source " + ref.table + "." + ref.field + " does not exist");
    } else {
      sources.push_back(source);
    }
  }
  // When any source is missing the type checks are skipped, since they need every source field;
  // the missing ones are already reported.
  if (sources.size() != fm.sources.size()) return;

  std::string problem;
  switch (fm.origin) {
    case Origin::kCopy:
      if (sources.empty()) problem = "copies nothing";
      // Each source is checked, and a later failure overwrites an earlier one, so only the last
      // problem found is reported.
      for (const FieldDecl* source : sources) {
        std::string p = copy_problem(dest, *source);
        if (!p.empty()) problem = p;
      }
      if (problem.empty() && !fm.value.empty()) {
        problem = kind_problem(dest, ValueKind::kText, utf8_length(fm.value));
      }
      break;
    case Origin::kJoin: {
      // Counts the separator once between each pair of sources. For Lib in the dossier loop, a
      // one-character separator with text widths of 30 and 40 gives 1 + 30 + 40 = 71 characters,
      // which the destination must hold.
      std::size_t length = utf8_length(fm.value) * (sources.empty() ? 0 : sources.size() - 1);
      for (const FieldDecl* source : sources) {
        int width = text_width(*source);
        // A source without a bounded text form sets a problem, and the length check is then
        // skipped because problem is no longer empty.
        if (width < 0) problem = "joins " + source->name + ", which has no bounded text form";
        length += static_cast<std::size_t>(std::max(width, 0));
      }
      if (problem.empty()) problem = kind_problem(dest, ValueKind::kText, length);
      break;
    }
    case Origin::kConstant: {
      // The kind check runs first; the letter and integer tests below override its message when
      // they fail.
      problem = kind_problem(dest, fm.kind, utf8_length(fm.value));
      if (fm.kind == ValueKind::kLetter && utf8_length(fm.value) != 1) {
        problem = "constant '" + fm.value + "' is not one letter";
      }
      if (fm.kind == ValueKind::kSmallInt || fm.kind == ValueKind::kInteger) {
        std::int64_t value = 0;
        const char* end = fm.value.data() + fm.value.size();
        // from_chars must consume the whole literal and land inside the kind's range. For a
        // small-integer kind, "12" passes, "70000" fails the range and "1x" stops before the end;
        // an empty literal fails with an error code.
        auto [ptr, ec] = std::from_chars(fm.value.data(), end, value);
        auto [low, high] = kind_range(fm.kind);
        if (ec != std::errc() || ptr != end || value < low || value > high) {
          problem = "constant '" + fm.value + "' is not of its kind";
        }
      }
      break;
    }
    case Origin::kComputed:
      // A computed letter is checked for room for one character; other computed kinds ignore the
      // length.
      problem = kind_problem(dest, fm.kind, fm.kind == ValueKind::kLetter ? 1 : 0);
      break;
    case Origin::kNull:
      break;
  }
  if (!problem.empty()) problems.push_back(where + ": " + problem);
}

// Every required field, and every column of the primary index, must be filled by a mapping that
// never writes NULL, or else have a default. Autoinc fields are skipped because the engine fills
// them.
void check_required(const TableMapping& mapping, const TableDecl& dest,
                    const SchemaDecl& old_schema, std::vector<std::string>& problems) {
  const IndexDecl* primary = dest.primary_index();
  for (const FieldDecl& field : dest.fields) {
    bool key =
        primary && std::any_of(primary->columns.begin(), primary->columns.end(),
                               [&](const auto& c) { return same_name(c.field, field.name); });
    if ((!field.required && !key) || is_autoinc(field)) continue;
    const FieldMapping* fm = find_mapping(mapping, field.name);
    // A mapped field must never be NULL, and a field left unassigned for some rows must also have
    // a default. An unmapped field is supplied only by its default.
    bool supplied = fm ? never_null(*fm, old_schema) && (!fm->may_skip || field.default_value)
                       : field.default_value.has_value();
    if (!supplied) {
      problems.push_back(mapping.step + " " + dest.name + "." + field.name +
                         ": required, but the step may leave it NULL");
    }
  }
}

// Keys copied from a source table stay unique only when the source holds them in a unique index
// of its own, read no more than once per row, and compared no less strictly.
bool key_is_backed(const TableMapping& mapping, const IndexDecl& index,
                   const SchemaDecl& old_schema) {
  const TableDecl* source = old_schema.table(mapping.source_table);
  // Without a declared source table there is no index to back the key, and a loop that repeats
  // rows can write the same key twice.
  if (!source || mapping.repeats_rows) return false;
  // Source field copied into each key column, and whether the column ignores case.
  std::vector<std::pair<std::string, bool>> copied;
  for (const IndexColumnDecl& column : index.columns) {
    const FieldMapping* fm = find_mapping(mapping, column.field);
    // Every key column must be a plain, always-copied value from exactly one field of the loop's
    // own source table; anything computed, joined, nullable or read from another table breaks the
    // guarantee.
    if (!fm || fm->origin != Origin::kCopy || fm->or_null || fm->sources.size() != 1 ||
        !same_name(fm->sources[0].table, mapping.source_table)) {
      return false;
    }
    copied.emplace_back(fm->sources[0].field, column.case_insensitive);
  }
  for (const IndexDecl& candidate : source->indexes) {
    if (!candidate.unique) continue;
    // A unique source index backs the key when each of its columns was copied into the key, even
    // if it covers only some key columns, since rows unique on fewer columns stay unique on more.
    // A case-insensitive destination column needs a case-insensitive source column, because two
    // values differing only in case would otherwise collide.
    bool covered = std::all_of(candidate.columns.begin(), candidate.columns.end(),
                               [&](const IndexColumnDecl& c) {
                                 for (const auto& [name, dest_no_case] : copied) {
                                   if (same_name(name, c.field))
                                     return c.case_insensitive || !dest_no_case;
                                 }
                                 return false;
                               });
    if (covered) return true;
  }
  return false;
}

void check_unique_keys(const std::vector<TableMapping>& mappings, const SchemaDecl& old_schema,
                       const SchemaDecl& new_schema, std::vector<std::string>& problems) {
  // Keys that come from copies: more than one loop feeding the same index could collide.
  std::map<std::string, std::vector<std::string>> copied_into;
  for (const TableMapping& mapping : mappings) {
    const TableDecl* dest = new_schema.table(mapping.dest_table);
    if (!dest) continue;
    for (const IndexDecl& index : dest->indexes) {
      if (!index.unique) continue;
      // An index with a fresh column, or an unmapped autoinc column, gets generated values, so its
      // keys cannot repeat copied ones.
      bool fresh = std::any_of(index.columns.begin(), index.columns.end(), [&](const auto& c) {
        const FieldMapping* fm = find_mapping(mapping, c.field);
        const FieldDecl* field = dest->field(c.field);
        return (fm && fm->fresh) || (!fm && field && is_autoinc(*field));
      });
      if (fresh) continue;
      if (mapping.source_table.empty()) continue;  // constant rows, checked by their tests
      std::string where = mapping.step + " " + dest->name + " index " + index.name;
      if (!key_is_backed(mapping, index, old_schema)) {
        problems.push_back(where + ": a legitimate old dossier can give duplicate keys");
      }
      // Each loop copying into the index is recorded, whether or not its source backs the keys,
      // for the cross-loop check below.
      copied_into[dest->name + " index " + index.name].push_back(mapping.step);
    }
  }
  for (const auto& [index, steps] : copied_into) {
    if (steps.size() > 1) {
      // Only the first two loops are named, though any number beyond one triggers the message.
      problems.push_back(index + ": keys copied by " + steps.front() + " and " + steps[1] +
                         " can collide");
    }
  }
}

// Emptying a table after another loop appended to it would lose that loop's rows.
void check_emptying_order(const std::vector<TableMapping>& mappings,
                          std::vector<std::string>& problems) {
  // Compares each emptying loop with every earlier loop, reporting each earlier writer to the same
  // table once.
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    if (!mappings[i].empties_dest) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (same_name(mappings[j].dest_table, mappings[i].dest_table)) {
        problems.push_back(mappings[i].step + " empties " + mappings[i].dest_table + " after " +
                           mappings[j].step + " wrote to it");
      }
    }
  }
}

}  // namespace

const std::vector<TableMapping>& mapping_inventory() {
  // Built on first call and kept for the program's lifetime; the inventory is not checked here,
  // since mapping_problems is a separate call.
  static const std::vector<TableMapping> mappings = declare_mappings();
  return mappings;
}

const std::vector<ParameterRow>& parameter_rows() {
  // declare_mappings makes one Param loop per row in this order, and parameter_insert_statement
  // turns each row into its insert.
  static const std::vector<ParameterRow> rows{
      {"DER_CODE_EMPRUNT", "Dernier code emprunt utilisé"},
      {"DER_CODE_AIDEMEMOIRE", "Dernier code aide mémoire utilisé"},
      {"DER_CODE_BQE", "Dernier code banque utilisé"},
      {"DER_CODE_BUDGET", "Dernier code budget utilisé"},
      {"DER_CODE_CLASSE", "Dernier code classe utilisé"},
      {"DER_CODE_COURS", "Dernier code cours utilisé"},
      {"DER_CODE_CPTE", "Dernier code compte utilisé"},
      {"DER_CODE_ECHEANC", "Dernier code échéance utilisé"},
      {"DER_CODE_ECRI", "Dernier code écriture utilisé"},
      {"DER_CODE_IMPOPER", "Dernier code import opération utilisé"},
      {"DER_CODE_MODELE", "Dernier code modèle utilisé"},
      {"DER_CODE_TIERS", "Dernier code tiers utilisé"},
      {"DER_CODE_VENTIL", "Dernier code ventilation utilisé"},
      {"DER_CODE_ETAT", "Dernier code état utilisé"},
  };
  return rows;
}

const std::vector<TableLookup>& table_lookups() {
  // Each entry gives the routine, whether it reads the old dossier, the table, an index that may
  // be empty, the fields used and a statement or filter text. mapping_problems checks only the
  // table, the index and the fields, never the text. TauxChange has two entries, told apart by
  // table_lookup's nth.
  static const std::vector<TableLookup> lookups{
      {"DeviseCompte",
       false,
       "Compte",
       "",
       {"Devise", "Code"},
       "SELECT Devise FROM Compte WHERE Code="},
      {"MajDernEcr", false, "Compte", "idxPrimaryKey", {"Code", "DernEcr"}, ""},
      {"IncDernEcr", false, "Compte", "idxPrimaryKey", {"Code", "DernEcr"}, ""},
      {"TauxChange",
       false,
       "Changedv",
       "idxPrimaryKey",
       {"Devise1", "Devise2", "Dtmaj", "Cours"},
       "Devise1 = '%s' and Devise2 = '%s' and Dtmaj <= '%s'"},
      {"TauxChange",
       false,
       "Changedv",
       "idxPrimaryKey",
       {"Devise1", "Devise2", "Cours"},
       "Devise1 = '%s' and Devise2 = '%s'"},
      {"TraiteVentilation",
       true,
       "Ventilation",
       "PK_Ventilation",
       {"CodeVentilation"},
       "CodeVentilation = %d"},
      {"PrepareParametres",
       false,
       "Param",
       "",
       {"Code", "Lib", "Vn1"},
       "insert into Param (Code, Lib, Vn1) values ('%s', '%s', 0)"},
  };
  return lookups;
}

const TableLookup& table_lookup(std::string_view routine, std::size_t nth) {
  for (const TableLookup& lookup : table_lookups()) {
    // nth is decremented only when the routine matches, because of the && short-circuit;
    // table_lookup("TauxChange", 1) therefore returns the second TauxChange entry.
    if (lookup.routine == routine && nth-- == 0) return lookup;
  }
  // Asking for a routine with fewer matching entries than nth + 1 throws rather than returning a
  // default.
  throw std::logic_error("no lookup " + std::string(routine));
}

std::string parameter_insert_statement(const ParameterRow& row) {
  // Wraps the text in single quotes and doubles each quote inside, so a label such as l'an becomes
  // 'l''an' in the statement.
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      out += c;
      if (c == '\'') out += '\'';
    }
    return out + "'";
  };
  return "insert into Param (Code, Lib, Vn1) values (" + quoted(row.code) + ", " +
         quoted(row.label) + ", 0)";
}

std::string copy_problem(const FieldDecl& dest, const FieldDecl& source) {
  auto d = type_info(dest.type);
  auto s = type_info(source.type);
  // Either type missing from type_info stops the check with a single message, before any family
  // rule applies.
  if (!d || !s) return "unknown type";
  std::string what = describe(source) + " into " + describe(dest);
  bool ok = false;
  switch (s->family) {
    case TypeFamily::kString:
      // A string fits a memo, or a string at least as long as the source's declared size; a wide
      // source also needs a wide destination.
      ok = takes_text(*d, dest, static_cast<std::size_t>(source.size)) && (d->wide || !s->wide);
      break;
    case TypeFamily::kMemo:
      ok = d->family == TypeFamily::kMemo && (d->wide || !s->wide);
      break;
    case TypeFamily::kInteger:
      // An integer fits any integer type whose range contains the source's range. Sources of at
      // most 4 bytes may also go into a float of at least 8 bytes or into currency.
      ok = contains_range(*d, integer_min(*s), integer_max(*s)) ||
           (s->bytes <= 4 && ((d->family == TypeFamily::kFloat && d->bytes >= 8) ||
                              d->family == TypeFamily::kCurrency));
      break;
    case TypeFamily::kFloat:
      // A float needs a float at least as wide, or currency when it is at most 8 bytes.
      ok = (d->family == TypeFamily::kFloat && d->bytes >= s->bytes) ||
           (d->family == TypeFamily::kCurrency && s->bytes <= 8);
      break;
    case TypeFamily::kCurrency:
      ok = d->family == TypeFamily::kCurrency || (d->family == TypeFamily::kFloat && d->bytes >= 8);
      break;
    case TypeFamily::kDate:
      ok = d->family == TypeFamily::kDate || d->family == TypeFamily::kDateTime;
      break;
    case TypeFamily::kBytes:
      // Bytes fit bytes of at least the source's size, or any blob.
      ok = (d->family == TypeFamily::kBytes && dest.size >= source.size) ||
           d->family == TypeFamily::kBlob;
      break;
    default:  // logical, time, date-time, blob, guid: only their own kind
      ok = d->family == s->family;
      break;
  }
  return ok ? std::string() : what + " loses data";
}

// Checks whether a destination field can hold a value of the given kind, where text_length matters
// only for text. kSourceValue always returns a message, because copies are checked against their
// source by copy_problem.
std::string kind_problem(const FieldDecl& dest, ValueKind kind, std::size_t text_length) {
  auto d = type_info(dest.type);
  if (!d) return "unknown type";
  bool ok = false;
  const char* name = "";
  switch (kind) {
    case ValueKind::kSourceValue:
      return "a copied value is checked against its source field";
    case ValueKind::kText:
      ok = takes_text(*d, dest, text_length);
      name = "a text of this length";
      break;
    case ValueKind::kLetter:
      // A letter needs a string destination with room for at least one character.
      ok = d->family == TypeFamily::kString && dest.size >= 1;
      name = "a one-letter code";
      break;
    case ValueKind::kSmallInt:
    case ValueKind::kInteger: {
      auto [low, high] = kind_range(kind);
      ok = contains_range(*d, low, high);
      name = kind == ValueKind::kSmallInt ? "a 16-bit integer" : "a 32-bit integer";
      break;
    }
    case ValueKind::kDouble:
      // A double needs a float of at least 8 bytes or a currency field.
      ok = (d->family == TypeFamily::kFloat && d->bytes >= 8) || d->family == TypeFamily::kCurrency;
      name = "a double";
      break;
    case ValueKind::kDateTime:
      ok = d->family == TypeFamily::kDateTime;
      name = "a date and time";
      break;
    case ValueKind::kNull:
      return {};
  }
  return ok ? std::string() : describe(dest) + " cannot take " + name;
}

// Runs every declaration check and returns the collected messages in check order: per mapping,
// then unique keys and emptying order across mappings, then the lookups.
std::vector<std::string> mapping_problems(const std::vector<TableMapping>& mappings,
                                          const std::vector<TableLookup>& lookups,
                                          const SchemaDecl& old_schema,
                                          const SchemaDecl& new_schema) {
  std::vector<std::string> problems;
  for (const TableMapping& mapping : mappings) {
    const TableDecl* dest = new_schema.table(mapping.dest_table);
    if (!dest) {
      problems.push_back(mapping.step + ": no destination table " + mapping.dest_table);
      // Without the destination table none of its field checks can run, so the mapping is skipped
      // after one message.
      continue;
    }
    // Loops with no source table, such as the parameter loops, skip the source table and index
    // checks.
    if (!mapping.source_table.empty()) {
      const TableDecl* source = old_schema.table(mapping.source_table);
      if (!source) {
        problems.push_back(mapping.step + ": no source table " + mapping.source_table);
      } else if (!mapping.source_index.empty() && !source->index(mapping.source_index)) {
        problems.push_back(mapping.step + ": no index " + mapping.source_index + " on " +
                           mapping.source_table);
      }
    }
    for (const SourceRef& ref : mapping.reads) {
      if (!old_schema.field(ref.table, ref.field)) {
        problems.push_back(mapping.step + ": reads " + ref.table + "." + ref.field +
                           ", which does not exist");
      }
    }
    // Tracks written fields by their declaration, so two mappings naming the same field under
    // same_name are caught as assigned twice.
    std::set<const FieldDecl*> written;
    for (const FieldMapping& fm : mapping.fields) {
      std::string where = mapping.step + " " + dest->name + "." + fm.field;
      const FieldDecl* field = dest->field(fm.field);
      if (!field) {
        problems.push_back(where + ": no such field");
        continue;
      }
      if (!written.insert(field).second) problems.push_back(where + ": assigned twice");
      check_field_mapping(where, fm, *field, old_schema, problems);
    }
    // Runs after the field checks, so a required field with no mapping is reported even when every
    // mapped field passed.
    check_required(mapping, *dest, old_schema, problems);
  }
  check_unique_keys(mappings, old_schema, new_schema, problems);
  check_emptying_order(mappings, problems);

  for (const TableLookup& lookup : lookups) {
    // old_dossier picks which schema holds the lookup's table; the same table name is looked up in
    // only that one.
    const SchemaDecl& schema = lookup.old_dossier ? old_schema : new_schema;
    const TableDecl* table = schema.table(lookup.table);
    if (!table) {
      problems.push_back(lookup.routine + ": no table " + lookup.table);
      continue;
    }
    if (!lookup.index.empty() && !table->index(lookup.index)) {
      problems.push_back(lookup.routine + ": no index " + lookup.index + " on " + lookup.table);
    }
    for (const std::string& name : lookup.fields) {
      if (!table->field(name)) {
        problems.push_back(lookup.routine + ": no field " + lookup.table + "." + name);
      }
    }
  }
  return problems;
}

}  // namespace conversion
