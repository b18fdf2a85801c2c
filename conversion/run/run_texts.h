// The texts a conversion run shows, word for word (UTF-8). The progress form and the batch
// converter show the same ones.
#pragma once

#include <string>
#include <string_view>

#include "platform/format.h"

namespace conversion::run::texts {

inline constexpr std::string_view kFormCaption = "Conversion de dossier en cours";
inline constexpr std::string_view kGeneralRunning = "Traitement en cours...";
inline constexpr std::string_view kTablePreparing = "Préparation de la conversion du dossier...";

inline constexpr std::string_view kEndSucceeded = "Traitement terminé.";
inline constexpr std::string_view kEndCancelled = "Traitement annulé par l'utilisateur.";
inline constexpr std::string_view kEndFailed = "Erreur pendant le traitement. Traitement annulé.";

inline constexpr std::string_view kCancelInstruction =
    "Confirmez-vous l'annulation du traitement de conversion de données ?";
inline constexpr std::string_view kCancelContent =
    "Si vous annulez le traitement, votre dossier ne sera pas converti dans un nouveau dossier "
    "compatible avec QZ Tallvik.";

// The template copy failed; also a result that could not be published (filled with the
// target's name).
inline constexpr std::string_view kCreateInstruction =
    "Impossible de créer le nouveau dossier de comptes";
inline constexpr std::string_view kCreateContent =
    "Impossible de créer le fichier de destination '%s'";

// Another program (another conversion, say) wrote the target while the run was going on: its
// file stays, the run's result is not published.
inline constexpr std::string_view kTargetChangedContent =
    "Le fichier de destination '%s' a été créé ou modifié par un autre programme pendant la "
    "conversion : il n'a pas été remplacé.";

// The working copy of the template can only be read.
inline constexpr std::string_view kReadOnlyContent =
    "Le fichier de destination '%s' ne peut être ouvert qu'en lecture.";

// The structural check found the filled working file damaged (filled with the first problem).
inline constexpr std::string_view kDamagedContent =
    "Le nouveau dossier de comptes est endommagé et n'a pas été enregistré : %s";

// The old dossier could not be copied aside to be read.
inline constexpr std::string_view kUnreadableInstruction =
    "Impossible de lire le dossier Tallvik Express";
inline constexpr std::string_view kUnreadableContent =
    "Le dossier Tallvik Express '%s' ne peut pas être lu.";

// The structural check found the old dossier's copy damaged (filled with the user's file and
// the first problem).
inline constexpr std::string_view kOldDamagedContent =
    "Le dossier Tallvik Express '%s' est endommagé : %s";

// The old dossier lacks tables, fields or indexes of the old product (filled with the list).
inline constexpr std::string_view kIncompleteContent =
    "Le dossier Tallvik Express est incomplet : il y manque %s.";

// The repair of an old dossier that was not closed cleanly could not copy everything (filled
// with the engine's log of what was left out). The run goes on with what was read.
inline constexpr std::string_view kRepairLossInstruction =
    "Des données du dossier Tallvik Express n'ont pas pu être récupérées";
inline constexpr std::string_view kRepairLossContent =
    "Le dossier n'avait pas été fermé correctement. Sa réparation, faite sur une copie, n'a pas "
    "pu reprendre tout ce qu'il contenait : la conversion se poursuit avec ce qui a pu être lu. "
    "Votre dossier n'a pas été modifié.\n\nDétails :\n%s";

inline constexpr std::string_view kVersionInstruction =
    "Le dossier Tallvik Express n'est pas dans la bonne version";
inline constexpr std::string_view kVersionContent =
    "Le dossier Tallvik Express à convertir doit avoir été créé ou ouvert par la version 5.5 de "
    "Tallvik Express.";

// The application error report of a missing exchange rate.
inline constexpr std::string_view kRateUnit = "Conversion";
inline constexpr std::string_view kRateRoutine = "TauxChange";
inline constexpr int kRateNumber = 10;
inline constexpr std::string_view kRateFormat = "Taux de change non trouvé %s/%s";

// One of the texts above with its markers filled.
template <typename... Args>
std::string fill(std::string_view format, const Args&... args) {
  return platform::try_sprintf(format, args...).value();
}

}  // namespace conversion::run::texts
