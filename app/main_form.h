// TfMain, the conversion wizard: four pages (introduction, choice of the old dossier,
// choice of the new file, summary), then the hand-off to the conversion.
#pragma once

#include <QIcon>
#include <memory>

#include "app/base_form.h"
#include "app/conversion_launcher.h"
#include "app/dossier_verification.h"
#include "conversion/pre_run_check.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace app {

class FolderChooser;

// The "Personal" shell folder when neither the store nor the desktop names one.
inline constexpr char kPersonnelParDefaut[] = "/Mes Documents";

class TfMain : public TfAnc {
  Q_OBJECT

 public:
  enum Page { kIntroduction = 0, kTypeCreation = 1, kNomFichier = 2, kResume = 3 };

  explicit TfMain(std::unique_ptr<ConversionLauncher> launcher = make_conversion_launcher(),
                  QWidget* parent = nullptr);
  ~TfMain() override;

  QStackedWidget* nbMain = nullptr;
  QPushButton* bPrec = nullptr;
  QPushButton* bSuiv = nullptr;
  QPushButton* bAnnuler = nullptr;
  QLabel* lVersion = nullptr;
  FolderChooser* scbRepDossiers = nullptr;
  QListWidget* lvDossiers = nullptr;
  QIcon ilIcones;
  QLineEdit* eNomFic = nullptr;
  QPushButton* bParcourir = nullptr;
  QLabel* iBandeauV = nullptr;
  // The last page's look at the chosen dossier: a headline (red when something blocks) and
  // the detail, blockers first. It is read on a thread of its own (a waiting text meanwhile)
  // and informs only: "Terminer" stays enabled.
  QLabel* lVerification = nullptr;
  QPlainTextEdit* mVerification = nullptr;

  // Shows the look at the chosen dossier on the last page.
  void AfficheVerification(const conversion::PreRunCheck& check);
  // Whether the look at the chosen dossier is still being read.
  bool VerificationEnCours() const { return verification_.Running(); }
  // Tests put a look of their own in place of the reading of the dossier.
  void set_dossier_check(DossierCheckFunction check) { verification_.SetCheck(std::move(check)); }

  // Event handlers.
  void FormShow();
  void bPrecClick();
  void bSuivClick();
  void bAnnulerClick();
  void lvDossiersClick();
  void lvDossiersDblClick();
  void eNomFicChange();
  void scbRepDossiersPropertiesChange();
  void bParcourirClick();

 signals:
  // The form has closed: the application ends.
  void FormClosed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  void BuildPages();
  QWidget* BuildIntroduction();
  QWidget* BuildTypeCreation();
  QWidget* BuildNomFichier();
  QWidget* BuildResume();

  void MajBoutons();
  void ChargeDossiers(const QString& folder);
  void DossierParDefaut();
  void ProposeNomFichier();
  void VerifieNomFichier();
  void LanceConversion();
  QString DossierAMigrer() const;
  void VerifieDossier();
  [[noreturn]] void RefuseNomFichier();

  std::unique_ptr<ConversionLauncher> launcher_;
  bool closed_ = false;
  // Destroyed before the form's widgets: its thread is stopped and joined first.
  DossierVerification verification_;
};

}  // namespace app
