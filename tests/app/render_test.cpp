// Pictures of every wizard page and every dialog, for a person to look at:
// <build>/renders/*.png.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <set>
#include <stop_token>
#include <thread>

#include "app/error_forms.h"
#include "app/folder_chooser.h"
#include "app/french_qt_texts.h"
#include "app/main_form.h"
#include "app/message_dialogs.h"
#include "app/report_window.h"
#include "app/shadowed_hint_window.h"
#include "app_test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch home, a recording dialog seam that stays installed while the test
// runs, and the French translator, which is added in SetUp and removed in TearDown.
class Renders : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensure_application();
    // The application is made first, so the translator is installed into an existing QApplication.
    QApplication::installTranslator(&french);
  }
  void TearDown() override { QApplication::removeTranslator(&french); }

  // Saves a picture of the widget and checks that it shows something besides its background.
  void Save(QWidget& widget, const std::string& name) {
    // grab() paints the widget as it is right now. Callers therefore wait (qWait) after any change
    // whose layout has not settled yet.
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name;
    const fs::path file = apptest::render_folder() / (name + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
    // Every third pixel is sampled in both directions; a 300×200 picture gives 100×67 = 6700
    // samples. More than three distinct colours counts as content.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 3u) << name << " looks empty";
    // A failed ASSERT above returns from Save before this increment, so a test's final count of
    // saves catches any picture that was not written.
    ++saved;
  }

  // Declaration order matters: scoped holds seam by reference, so seam must be built before it,
  // and it is destroyed after scoped removes it.
  apptest::ScratchHome home;
  apptest::RecordingSeam seam;
  app::ScopedDialogSeam scoped{seam};
  app::FrenchQtTexts french;
  int saved = 0;
};

}  // namespace

// Four dossier files give the first list page several rows, so row 1 can be picked on it.
TEST_F(Renders, WizardPages) {
  for (const char* name :
       {"Compte personnel.tvx", "Budget.TVX", "Famille.tvx", "Association.tvx"}) {
    apptest::touch(home.documents() / "Tallvik Express" / name);
  }
  app::TfMain wizard;
  // A look that answers only when stopped: the last page shows its waiting text, then the
  // summaries set below.
  wizard.set_dossier_check([](const std::filesystem::path&, std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The empty check is returned only once the stop token fires, so the check never finishes by
    // itself while the pages are pictured.
    return conversion::PreRunCheck{};
  });
  wizard.show();
  Save(wizard, "page0_introduction");
  // Each click of bSuiv moves one page forward. The row is chosen on the type page before the next
  // click.
  wizard.bSuiv->click();
  wizard.lvDossiers->setCurrentRow(1);
  Save(wizard, "page1_type_creation");
  wizard.bSuiv->click();
  Save(wizard, "page2_nom_fichier");
  wizard.bSuiv->click();
  Save(wizard, "page3_resume");
  // The first list is left empty and the second holds the summary lines; the later call fills the
  // first list, and its picture is named for blocking problems.
  wizard.AfficheVerification(
      {{}, {"Tables : Comptes 3, Operations 1 204, Echeanciers 12", "Comptes :",
            "  Compte courant (EUR) : 1 012 opérations", "  Livret A (EUR) : 180 opérations",
            "  Compte USD (USD) : 12 opérations", "Opérations du 03/01/2012 au 28/11/2020",
            "Devises : EUR, USD"}});
  QTest::qWait(10);  // the new headline's layout
  Save(wizard, "page3_resume_verification");
  wizard.AfficheVerification(
      {{"L'opération planifiée 7 vise le compte 9, qui n'existe pas",
        "Taux de change manquant USD/EUR au 14/03/2015 (opération 812)",
        "La ventilation 40 est partagée par 2 opérations : opération 12, opération 15"},
       {"Tables : Comptes 3, Operations 1 204, Echeanciers 12", "Devises : EUR, USD"}});
  QTest::qWait(10);
  Save(wizard, "page3_resume_bloquants");
  // Six calls to Save above; any early return from Save leaves the count short.
  EXPECT_EQ(saved, 6);
}

TEST_F(Renders, ReportWindow) {
  app::TfRapport window(QStringLiteral(
      "Rapport de conversion\n\nRapprochement : 1 compte(s) sur 3 ne concordent pas.\n"
      "  Livret A : ancien 1 523,40, nouveau 1 532,40, écart 9,00\n\n"
      "Table        lues   écrites   résultat\nComptes         3         3          3\n"));
  window.show();
  Save(window, "report_window");
}

TEST_F(Renders, Dialogs) {
  // Every dialog that passes through the seam is shown, pictured and answered with 0. The running
  // count in the file name keeps the two TaskDialogs apart.
  seam.answer = [this](QDialog& d) {
    d.show();
    QTest::qWait(10);
    Save(d, "dialog_" + d.objectName().toStdString() + "_" + std::to_string(saved));
    // Only a TaskDialog with a No button is also pictured expanded, and that second Save raises
    // the count as well.
    if (auto* task = qobject_cast<app::TaskDialog*>(&d); task && task->Button(app::kIdNo)) {
      task->SetExpanded(true);
      Save(d, "dialog_TaskDialog_expanded");
    }
    return 0;
  };
  app::MsgErreur(nullptr, "Assistant de conversion de dossier", "Fichier incorrect",
                 "L'extension d'un fichier de dossier de comptes doit obligatoirement être "
                 "'.tvd'.");
  app::MsgQuestion(nullptr, "Assistant de conversion de dossier",
                   "Le fichier existe déjà. Confirmez-vous son remplacement ?",
                   "Le nom de fichier '/home/moi/Documents/Mes Tallvik/Compte.tvd' existe "
                   "déjà.\r\r\nConfirmez-vous son remplacement ?",
                   "Le fichier sera remplacé à la fin d'une conversion réussie.");
  app::ErreurAppli("Main", "bSuivClick", 50, "Erreur à la création du répertoire '%s'",
                   QString("/home/moi/Documents/Mes Tallvik"));
  app::ShowDefaultErrorReport(nullptr, "Database is locked - Native error: 20230");

  // An existing dossier and an old-format file give the wizard's list and folder pages something
  // to show.
  apptest::touch(home.documents() / "Mes Tallvik" / "Compte.tvd");
  apptest::touch(home.documents() / "Tallvik Express" / "Compte.tvx");
  app::TfMain wizard;
  wizard.show();
  wizard.bSuiv->click();
  wizard.lvDossiers->setCurrentRow(0);
  wizard.bSuiv->click();
  // bParcourir brings up the file dialog, which the seam records as sdNomFic.
  wizard.bParcourir->click();
  wizard.scbRepDossiers->setCurrentIndex(wizard.scbRepDossiers->count() - 1);
  // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's pick
  // would emit it. That pick brings up the folder dialog.
  emit wizard.scbRepDossiers->activated(wizard.scbRepDossiers->count() - 1);
  // The recorded names, in the order the calls above made them.
  EXPECT_EQ(seam.dialogs, (std::vector<QString>{"TaskDialog", "TaskDialog", "fErrAppli",
                                                "DefaultErrorReport", "sdNomFic", "FolderDialog"}));
}

TEST_F(Renders, ShadowedHint) {
  app::install_shadowed_hints(*qApp);
  QPushButton button("Par&courir...");
  button.setToolTip("Choisir le fichier du nouveau dossier");
  button.show();
  // The event carries both the local and the global position, as a real tooltip request from Qt
  // would.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&button, &help);
  app::TShadowedHintWindow* hint = app::application_hint_window();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->Text(), "Choisir le fichier du nouveau dossier");
  // Over a white page: the box, and its shadow below and to the right only.
  QImage page(hint->size(), QImage::Format_RGB32);
  page.fill(Qt::white);
  hint->render(&page, QPoint(), QRegion(), QWidget::DrawChildren);
  const int s = app::TShadowedHintWindow::kShadow;
  // The bottom-right corner lies in the shadow, so it must be darker than near-white.
  EXPECT_LT(qGray(page.pixel(page.width() - 2, page.height() - 2)), 250);  // shadow corner
  EXPECT_EQ(page.pixel(page.width() - 1, 0), QColor(Qt::white).rgb());     // beside the box
  EXPECT_EQ(page.pixel(0, page.height() - 1), QColor(Qt::white).rgb());    // below the box
  // A point kShadow+2 pixels in from the bottom and right edges lies inside the box itself.
  EXPECT_NE(page.pixel(page.width() - s - 2, page.height() - s - 2), QColor(Qt::white).rgb());
  // The picture is enlarged three times so a person can see the shadow's pixels.
  ASSERT_TRUE(
      page.scaled(page.size() * 3)
          .save(QString::fromStdString((apptest::render_folder() / "hint_window.png").string())));
  // A click on the button hides the hint again.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_FALSE(hint->isVisible());
}
