// The hand-off from the wizard to the conversion: the wizard gives the old dossier's path
// (sDossierAMigrer) and the new dossier's path (sNomFic), the conversion form runs modally
// and answers whether the new dossier was written (bRes).
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/conversion_form.h"

class QWidget;

namespace app {

class ConversionLauncher {
 public:
  virtual ~ConversionLauncher() = default;
  // Runs one conversion with owner as the conversion form's owner; answers bRes.
  virtual bool Execute(QWidget* owner, const QString& sDossierAMigrer, const QString& sNomFic) = 0;
};

// Runs TfConversion modally with what `kit` makes for each run.
class FormConversionLauncher : public ConversionLauncher {
 public:
  explicit FormConversionLauncher(std::function<ConversionKit()> kit) : kit_(std::move(kit)) {}
  bool Execute(QWidget* owner, const QString& sDossierAMigrer, const QString& sNomFic) override;

 private:
  std::function<ConversionKit()> kit_;
};

// The conversion this build offers.
std::unique_ptr<ConversionLauncher> make_conversion_launcher();

}  // namespace app
