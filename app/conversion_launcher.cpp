#include "app/conversion_launcher.h"

#include <QWidget>

#include "app/message_dialogs.h"

namespace app {

namespace {

// Until the conversion form is part of the program, the wizard says so plainly and the run
// counts as failed: nothing is written.
class UnavailableConversion : public ConversionLauncher {
 public:
  bool Execute(QWidget* owner, const QString&, const QString&) override {
    MsgErreur(owner, owner ? owner->windowTitle() : QString(),
              QStringLiteral("Conversion impossible"),
              QStringLiteral("La conversion de dossier n'est pas disponible dans cette version "
                             "du programme. Aucun fichier n'a été créé."));
    return false;
  }
};

}  // namespace

bool FormConversionLauncher::Execute(QWidget* owner, const QString& sDossierAMigrer,
                                     const QString& sNomFic) {
  TfConversion fConversion(kit_(), owner);
  fConversion.sDossierAMigrer = sDossierAMigrer;
  fConversion.sNomFic = sNomFic;
  fConversion.exec();
  return fConversion.bRes;
}

std::unique_ptr<ConversionLauncher> make_conversion_launcher() {
  return std::make_unique<UnavailableConversion>();
}

}  // namespace app
