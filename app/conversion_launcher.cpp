/*
 * Runs one conversion per call: a fresh kit from the stored factory, a modal TfConversion given
 * both paths, and its bRes once exec returns.
 */
#include "app/conversion_launcher.h"

#include <QWidget>

#include "conversion/steps/conversion_steps.h"

namespace app {

bool FormConversionLauncher::Execute(QWidget* owner, const QString& sDossierAMigrer,
                                     const QString& sNomFic) {
  TfConversion fConversion(kit_(), owner);
  fConversion.sDossierAMigrer = sDossierAMigrer;
  fConversion.sNomFic = sNomFic;
  fConversion.exec();
  return fConversion.bRes;
}

std::unique_ptr<ConversionLauncher> make_conversion_launcher() {
  return std::make_unique<FormConversionLauncher>(conversion::steps::engine_kit);
}

}  // namespace app
