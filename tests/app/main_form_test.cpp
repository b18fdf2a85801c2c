/*
 * Tests the conversion wizard TfMain through its pages: introduction, choice of an old dossier,
 * name of the new file, then a summary page that checks the dossier before the run. The fixture
 * builds the wizard with a FakeLauncher that writes each run into a LauncherLog, counts FormClosed
 * signals, and answers every dialog through the seam with the value of answer, keeping the
 * settings of the last task dialog. Each test places files and registry values in a scratch home
 * before Start, so the new wizard reads them when it is built. One test drives the conversion
 * built into the program, and the last test replaces the dossier check to follow its background
 * thread.
 */
#include "app/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "app/conversion_form.h"
#include "app/folder_chooser.h"
#include "app/task_dialog.h"
#include "app_test_support.h"

namespace fs = std::filesystem;
using app::TfMain;
using apptest::touch;

namespace {

// The wizard's window title, which the name checks also use as the title of their task dialogs.
const char* const kTitle = "Assistant de conversion de dossier";

// Shared by reference with FakeLauncher: tests set result, fail and during before a run, then read
// the recorded arguments, the run count and whether the wizard was visible during the run.
struct LauncherLog {
  int runs = 0;
  QString dossier, nom_fic;
  bool wizard_visible_during_run = true;
  bool result = true;
  bool fail = false;
  std::function<void()> during;
};

class FakeLauncher : public app::ConversionLauncher {
 public:
  explicit FakeLauncher(LauncherLog& log) : log_(log) {}
  // Records the arguments and the owner's visibility, runs the during hook, then throws when fail
  // is set or returns result; owner is dereferenced, so the wizard must pass itself.
  bool Execute(QWidget* owner, const QString& dossier, const QString& nom_fic) override {
    ++log_.runs;
    log_.dossier = dossier;
    log_.nom_fic = nom_fic;
    log_.wizard_visible_during_run = owner->isVisible();
    if (log_.during) log_.during();
    if (log_.fail) throw std::runtime_error("lecture impossible");
    return log_.result;
  }

 private:
  // The log is a fixture member declared before wizard, so the wizard and the launcher it owns are
  // destroyed before the log.
  LauncherLog& log_;
};

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ensure_application(); }

  // The documents folder with its dossiers, the new dossiers' folder, then the wizard shown.
  void Start() {
    // The documents folder is created here so that pages listing it find an existing, possibly
    // empty, folder.
    fs::create_directories(home.documents());
    // The previous wizard is destroyed before the next one is built, so two wizards never exist at
    // once.
    wizard.reset();
    wizard = std::make_unique<TfMain>(std::make_unique<FakeLauncher>(launcher));
    // Each Start connects its own counter to the new wizard; closes keeps counting across starts
    // unless a test resets it.
    QObject::connect(wizard.get(), &TfMain::FormClosed, [this] { ++closes; });
    wizard->show();
  }

  void Next() { wizard->bSuiv->click(); }
  void Previous() { wizard->bPrec->click(); }
  int Page() const { return wizard->nbMain->currentIndex(); }
  QStringList Listed() const {
    QStringList names;
    for (int i = 0; i < wizard->lvDossiers->count(); ++i) {
      names << wizard->lvDossiers->item(i)->text();
    }
    return names;
  }
  // The click lands at the centre of the item's rectangle in the viewport, so the selection goes
  // through the list's own mouse handling.
  void ClickItem(int row) {
    auto* list = wizard->lvDossiers;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }
  // Selects the named dossier on page 1 and goes to page 2.
  void ToNameOf(const QString& dossier) {
    // Works from the introduction or from page 1; a dossier name that is not listed exactly once
    // fails the test here.
    if (Page() == TfMain::kIntroduction) Next();
    const auto found = wizard->lvDossiers->findItems(dossier, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << dossier.toStdString();
    ClickItem(wizard->lvDossiers->row(found.first()));
    Next();
    ASSERT_EQ(Page(), TfMain::kNomFichier);
  }
  const app::TaskDialogSettings& LastTask() const { return last_task; }

  apptest::ScratchHome home;
  apptest::RecordingSeam seam;
  app::ScopedDialogSeam scoped{seam};
  LauncherLog launcher;
  std::unique_ptr<TfMain> wizard;
  int closes = 0;
  app::TaskDialogSettings last_task;
  int answer = app::kIdOk;

 public:
  // Every task dialog's settings are copied into last_task and every dialog returns answer, kIdOk
  // by default; tests may replace seam.answer to read other dialogs.
  Wizard() {
    seam.answer = [this](QDialog& d) {
      if (auto* task = qobject_cast<app::TaskDialog*>(&d)) last_task = task->settings();
      return answer;
    };
  }
};

}  // namespace

TEST_F(Wizard, StartsOnTheIntroductionWithTheVersionOfAProgramWithoutStamp) {
  Start();
  EXPECT_EQ(wizard->windowTitle(), kTitle);
  // The wizard opens at a fixed size of 649 by 409.
  EXPECT_EQ(wizard->size(), QSize(649, 409));
  EXPECT_EQ(Page(), TfMain::kIntroduction);
  EXPECT_FALSE(wizard->bPrec->isEnabled());
  EXPECT_TRUE(wizard->bSuiv->isEnabled());
  EXPECT_EQ(wizard->bSuiv->text(), "&Suivant >");
  // This test program carries no version stamp.
  EXPECT_EQ(wizard->lVersion->text(), "Version 0.0.0");
}

// DefaultFolderPath, trimmed of spaces, is used when the folder exists; a missing path falls back
// to the documents folder; with no value, a product sub-folder of the documents is preferred when
// present, otherwise the documents folder itself.
TEST_F(Wizard, DefaultFolderComesFromTheRegistryWithTheDocumentsFolderAsFallback) {
  const fs::path docs = home.documents();
  const fs::path own = home.root / "own dossiers";
  const struct {
    const char* what;
    std::optional<std::string> default_folder_path;
    bool tallvik_subfolder;
    fs::path expected;
  } cases[] = {
      {"set and existing", "  " + own.string() + "  ", true, own},
      {"set but missing", (home.root / "missing").string(), true, docs},
      {"absent, sub-folder present", std::nullopt, true, docs / "Tallvik Express"},
      {"absent, sub-folder absent", std::nullopt, false, docs},
  };
  for (const auto& c : cases) {
    // Removing the ".config" folder clears the registry values of the previous case, and removing
    // the documents folder lets each case rebuild only the folders it needs.
    fs::remove_all(home.home() / ".config");
    fs::remove_all(docs);
    fs::create_directories(own);
    touch(own / "own.tvx");
    touch(docs / "docs.tvx");
    if (c.tallvik_subfolder) touch(docs / "Tallvik Express" / "sub.tvx");
    if (c.default_folder_path) {
      home.set_registry("\\Software\\Orsenic\\Tallvik Express", "DefaultFolderPath",
                        *c.default_folder_path);
    }
    Start();
    EXPECT_EQ(wizard->scbRepDossiers->Path(), home.q(c.expected)) << c.what;
    // Each candidate folder holds exactly one ".tvx" file, so a count of 1 shows that the chosen
    // folder's contents were listed.
    EXPECT_EQ(Listed().size(), 1) << c.what;
  }
}

TEST_F(Wizard, PageOneNeedsASelectedDossier) {
  Start();
  Next();
  EXPECT_EQ(Page(), TfMain::kTypeCreation);
  EXPECT_TRUE(wizard->bPrec->isEnabled());
  // The documents folder holds no dossier yet: nothing to choose, double click does nothing.
  EXPECT_TRUE(Listed().isEmpty());
  EXPECT_FALSE(wizard->bSuiv->isEnabled());
  // On an empty list a double click hits no item and leaves the wizard on page 1.
  QTest::mouseDClick(wizard->lvDossiers->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(Page(), TfMain::kTypeCreation);

  // Another folder: its dossiers, files and sub-folders alike, in name order.
  const fs::path other = home.root / "other";
  touch(other / "b.TVX");
  touch(other / "a.tvx");
  fs::create_directories(other / "x.tvx");
  touch(other / "notes.txt");
  // Choosing a folder relists it: the directory "x.tvx" counts, "notes.txt" does not, and the
  // order ignores case, so "a.tvx", "b.TVX", "x.tvx".
  wizard->scbRepDossiers->ChooseFolder(home.q(other));
  EXPECT_EQ(Listed(), QStringList({"a.tvx", "b.TVX", "x.tvx"}));
  EXPECT_FALSE(wizard->bSuiv->isEnabled());
  ClickItem(1);
  EXPECT_TRUE(wizard->bSuiv->isEnabled());

  // Changing the folder empties the selection with the list.
  wizard->scbRepDossiers->ChooseFolder(home.q(home.documents()));
  EXPECT_TRUE(Listed().isEmpty());
  EXPECT_FALSE(wizard->bSuiv->isEnabled());
}

// The first click selects the item and the double click then acts as Next, putting the focus on
// the name field.
TEST_F(Wizard, DoubleClickOnADossierActsAsNext) {
  touch(home.documents() / "Compte.tvx");
  Start();
  Next();
  auto* list = wizard->lvDossiers;
  // A double click: the first click selects, then the double-click event.
  ClickItem(0);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                     list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(Page(), TfMain::kNomFichier);
  EXPECT_EQ(wizard->focusWidget(), wizard->eNomFic);
}

// FolderPath7 is trimmed of spaces and of its final slash; the proposal keeps the name up to the
// last dot and adds ".tvd", so "Compte.Perso.tvx" gives "Compte.Perso.tvd" and "Budget.TVX" gives
// "Budget.tvd", and the folder is created when page 2 opens.
TEST_F(Wizard, ProposesTheNewNameInTheFolderOfTheNewProduct) {
  touch(home.documents() / "Compte.Perso.tvx");
  touch(home.documents() / "Budget.TVX");
  const fs::path qz = home.root / "QZ" / "not yet";
  home.set_registry("\\Software\\Orsenic\\QZ Tallvik", "FolderPath7", " " + qz.string() + "/ ");
  Start();
  ToNameOf("Compte.Perso.tvx");
  EXPECT_EQ(wizard->eNomFic->text(), home.q(qz / "Compte.Perso.tvd"));
  EXPECT_TRUE(fs::is_directory(qz));
  EXPECT_EQ(wizard->focusWidget(), wizard->eNomFic);
  Previous();
  ToNameOf("Budget.TVX");
  EXPECT_EQ(wizard->eNomFic->text(), home.q(qz / "Budget.tvd"));
}

// Without FolderPath7 the proposal goes to "Mes Tallvik" under the documents folder, which is
// created when page 2 opens.
TEST_F(Wizard, WithoutFolderPath7TheNameGoesToMesTallvikOfTheDocuments) {
  touch(home.documents() / "Compte.tvx");
  Start();
  ToNameOf("Compte.tvx");
  EXPECT_EQ(wizard->eNomFic->text(), home.q(home.documents() / "Mes Tallvik" / "Compte.tvd"));
  EXPECT_TRUE(fs::is_directory(home.documents() / "Mes Tallvik"));
}

TEST_F(Wizard, BlankNameKeepsNextDisabledAndGoingBackKeepsTheTypedName) {
  touch(home.documents() / "Compte.tvx");
  Start();
  ToNameOf("Compte.tvx");
  EXPECT_TRUE(wizard->bSuiv->isEnabled());
  // A name of spaces counts as blank and disables Next.
  wizard->eNomFic->setText("   ");
  EXPECT_FALSE(wizard->bSuiv->isEnabled());

  const QString typed = home.q(home.root / "Mon dossier.tvd");
  wizard->eNomFic->setText("  " + typed + " ");
  Next();
  EXPECT_EQ(Page(), TfMain::kResume);
  EXPECT_EQ(wizard->eNomFic->text(), typed);  // trimmed on the way
  EXPECT_EQ(wizard->bSuiv->text(), "&Terminer");
  Previous();
  EXPECT_EQ(Page(), TfMain::kNomFichier);
  EXPECT_EQ(wizard->eNomFic->text(), typed);
  EXPECT_EQ(wizard->bSuiv->text(), "&Suivant >");
  // Going back to page 1 and forward again proposes a fresh name and drops the typed one.
  Previous();
  Next();
  EXPECT_EQ(wizard->eNomFic->text(), home.q(home.documents() / "Mes Tallvik" / "Compte.tvd"));
}

// A bare name has an empty folder, which the message quotes as ''; a missing folder is named in
// the message; the extension must be ".tvd" in any case, so ".tvd.bak" and no extension are
// refused while ".TVD" passes.
TEST_F(Wizard, NameChecksShowTheirMessageAndKeepThePage) {
  touch(home.documents() / "Compte.tvx");
  const fs::path existing = home.root / "Existant.tvd";
  touch(existing);
  const QString root = home.q(home.root);
  const struct {
    QString name;
    const char* instruction;  // empty: the check passes
    QString content;
  } cases[] = {
      {"Compte.tvd", "Erreur",
       "Le fichier '' n'existe pas ou est incorrect. Cliquez sur le bouton 'Parcourir' pour "
       "sélectionner un répertoire correct plus facilement"},
      {root + "/absent/Compte.tvd", "Erreur",
       "Le fichier '" + root +
           "/absent' n'existe pas ou est incorrect. Cliquez sur le bouton 'Parcourir' pour "
           "sélectionner un répertoire correct plus facilement"},
      {root + "/Compte.tvd.bak", "Fichier incorrect",
       "L'extension d'un fichier de dossier de comptes doit obligatoirement être '.tvd'."},
      {root + "/Compte", "Fichier incorrect",
       "L'extension d'un fichier de dossier de comptes doit obligatoirement être '.tvd'."},
      {root + "/Compte.TVD", "", ""},
  };
  Start();
  for (const auto& c : cases) {
    ToNameOf("Compte.tvx");
    wizard->eNomFic->setText(c.name);
    seam.dialogs.clear();
    last_task = {};
    Next();
    // An empty instruction marks the case that passes the checks.
    if (*c.instruction) {
      EXPECT_EQ(Page(), TfMain::kNomFichier) << c.name.toStdString();
      EXPECT_EQ(seam.dialogs, std::vector<QString>{"TaskDialog"});
      EXPECT_EQ(last_task.title, kTitle);
      EXPECT_EQ(last_task.instruction, QString::fromUtf8(c.instruction));
      EXPECT_EQ(last_task.content, c.content);
      EXPECT_EQ(last_task.buttons, app::TaskButtons::kOk);
      EXPECT_EQ(last_task.icon, app::TaskIcon::kError);
      EXPECT_EQ(wizard->focusWidget(), wizard->eNomFic);
    } else {
      EXPECT_EQ(Page(), TfMain::kResume) << c.name.toStdString();
      EXPECT_TRUE(seam.dialogs.empty());
    }
    // Two steps back return to page 1, so ToNameOf selects the dossier again for the next case.
    Previous();
    Previous();
  }
}

// An existing target raises a Yes/No question: No keeps page 2 with the focus on the name, Yes
// moves on, and the file stays in place until a run succeeds.
TEST_F(Wizard, AnExistingFileNeedsTheUsersConsent) {
  touch(home.documents() / "Compte.tvx");
  const fs::path existing = home.root / "Existant.tvd";
  touch(existing);
  Start();
  ToNameOf("Compte.tvx");
  wizard->eNomFic->setText(home.q(existing));

  answer = app::kIdNo;
  Next();
  EXPECT_EQ(Page(), TfMain::kNomFichier);
  EXPECT_EQ(wizard->focusWidget(), wizard->eNomFic);
  EXPECT_EQ(last_task.instruction, "Le fichier existe déjà. Confirmez-vous son remplacement ?");
  EXPECT_EQ(last_task.content, "Le nom de fichier '" + home.q(existing) +
                                   "' existe déjà.\r\r\nConfirmez-vous son remplacement ?");
  EXPECT_EQ(last_task.buttons, app::TaskButtons::kYesNo);
  EXPECT_EQ(last_task.icon, app::TaskIcon::kQuestion);

  answer = app::kIdYes;
  Next();
  EXPECT_EQ(Page(), TfMain::kResume);
  EXPECT_TRUE(fs::exists(existing));  // replaced only by a successful run
}

// The folder path runs through a regular file, so creating it fails; the application error report
// shows, the wizard closes once and the name stays empty.
TEST_F(Wizard, FolderThatCannotBeMadeEndsWithTheApplicationErrorReport) {
  touch(home.documents() / "Compte.tvx");
  touch(home.root / "a file");
  const fs::path impossible = home.root / "a file" / "sub";
  home.set_registry("\\Software\\Orsenic\\QZ Tallvik", "FolderPath7", impossible.string());
  Start();
  QApplication::clipboard()->clear();
  Next();
  ClickItem(0);
  Next();
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"fErrAppli"});
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_TRUE(wizard->eNomFic->text().isEmpty());
  const QStringList report = QApplication::clipboard()->text().split('\n');
  ASSERT_EQ(report.size(), 10) << QApplication::clipboard()->text().toStdString();
  // The report's third line is module/method/number, "Main/bSuivClick/50", and its sixth line is
  // the message naming the folder.
  EXPECT_EQ(report[2], "Main/bSuivClick/50");
  EXPECT_EQ(report[5], "Erreur à la création du répertoire '" + home.q(impossible) + "'");
}

// During the run the wizard is hidden and the launcher gets the full path of the old dossier and
// the typed name; after a success, Yes returns to page 1 with the list read again, Next disabled
// and the name kept.
TEST_F(Wizard, TheRunGetsBothPathsAndASuccessOffersAnotherDossier) {
  touch(home.documents() / "Compte.tvx");
  Start();
  ToNameOf("Compte.tvx");
  const QString typed = home.q(home.root / "Nouveau.tvd");
  wizard->eNomFic->setText(typed);
  Next();
  // While the run goes on, a new old dossier appears: the list is read again afterwards.
  launcher.during = [this] { touch(home.documents() / "Autre.tvx"); };
  // Yes answers the question asked after a successful run.
  answer = app::kIdYes;
  Next();
  EXPECT_EQ(launcher.runs, 1);
  EXPECT_FALSE(launcher.wizard_visible_during_run);
  EXPECT_EQ(launcher.dossier, home.q(home.documents() / "Compte.tvx"));
  EXPECT_EQ(launcher.nom_fic, typed);
  EXPECT_EQ(last_task.instruction, "Conversion terminée");
  EXPECT_EQ(last_task.content,
            "La migration de votre dossier est terminée. Voulez-vous migrer un autre dossier ?");
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(Page(), TfMain::kTypeCreation);
  EXPECT_EQ(Listed(), QStringList({"Autre.tvx", "Compte.tvx"}));
  EXPECT_FALSE(wizard->bSuiv->isEnabled());
  EXPECT_EQ(wizard->eNomFic->text(), typed);
}

// A success answered No shows one dialog, the question, before closing; a failed run closes at
// once without any dialog.
TEST_F(Wizard, TheApplicationEndsAfterNoOrAFailedRun) {
  touch(home.documents() / "Compte.tvx");
  const struct {
    const char* what;
    bool result;
    int answer;
    std::size_t dialogs;
  } cases[] = {{"success, no", true, app::kIdNo, 1}, {"failure", false, app::kIdYes, 0}};
  for (const auto& c : cases) {
    closes = 0;
    Start();
    ToNameOf("Compte.tvx");
    Next();
    launcher.result = c.result;
    answer = c.answer;
    seam.dialogs.clear();
    Next();
    EXPECT_EQ(closes, 1) << c.what;
    EXPECT_FALSE(wizard->isVisible()) << c.what;
    EXPECT_EQ(seam.dialogs.size(), c.dialogs) << c.what;
  }

  // The conversion of this build: the run refuses a file that is no dossier, says why once it
  // has unwound, and the wizard ends once the form is closed.
  TfMain plain;
  // The timer polls every 5 ms for an active modal TfConversion and clicks its cancel button only
  // when AnnulerTag() is 1; the empty "Compte.tvx" file is the first listed dossier, and four
  // clicks lead from the introduction to the run.
  int plain_closes = 0;
  QObject::connect(&plain, &TfMain::FormClosed, [&] { ++plain_closes; });
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [] {
    auto* form = qobject_cast<app::TfConversion*>(QApplication::activeModalWidget());
    if (form && form->AnnulerTag() == 1) form->bAnnuler->click();
  });
  closer.start();
  plain.show();
  plain.bSuiv->click();
  plain.lvDossiers->setCurrentRow(0);
  plain.bSuiv->click();
  plain.bSuiv->click();
  seam.dialogs.clear();
  plain.bSuiv->click();
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"DefaultErrorReport"});
  EXPECT_EQ(plain_closes, 1);
}

// An exception from the launcher shows "DefaultErrorReport" with the exception's text, and the
// wizard stays shown without closing.
TEST_F(Wizard, ARunThatBreaksOffLeavesTheWizardShownAndReportsTheError) {
  touch(home.documents() / "Compte.tvx");
  Start();
  ToNameOf("Compte.tvx");
  Next();
  launcher.fail = true;
  QString report;
  seam.answer = [&](QDialog& d) {
    if (auto* label = d.findChild<QLabel*>("qt_msgbox_label")) report = label->text();
    return 0;
  };
  Next();
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"DefaultErrorReport"});
  EXPECT_EQ(report, "lecture impossible");
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_EQ(closes, 0);
}

// Cancel and Escape each emit FormClosed once; a new wizard is built in between.
TEST_F(Wizard, CancelAndEscapeCloseTheWizard) {
  Start();
  wizard->bAnnuler->click();
  EXPECT_EQ(closes, 1);
  Start();
  QTest::keyClick(wizard.get(), Qt::Key_Escape);
  EXPECT_EQ(closes, 1 + 1);
}

// Browse opens a save dialog preset with the trimmed name and filtered to ".tvd"; a rejected
// dialog still leaves the field trimmed, an accepted one takes the chosen file.
TEST_F(Wizard, BrowseTrimsAndPresetsTheSaveDialogAndTakesItsChoice) {
  touch(home.documents() / "Compte.tvx");
  Start();
  ToNameOf("Compte.tvx");
  const QString chosen = home.q(home.root / "Choisi.tvd");
  QString preset;
  QString title;
  QStringList filters;
  int result = QDialog::Accepted;
  seam.answer = [&](QDialog& d) {
    auto& dialog = dynamic_cast<QFileDialog&>(d);
    title = dialog.windowTitle();
    filters = dialog.nameFilters();
    preset = dialog.selectedFiles().value(0);
    dialog.selectFile(chosen);
    return result;
  };
  const QString proposed = wizard->eNomFic->text();
  wizard->eNomFic->setText(" " + proposed + " ");
  result = QDialog::Rejected;
  wizard->bParcourir->click();
  EXPECT_EQ(title, "Nouveau dossier de comptes");
  EXPECT_EQ(filters, QStringList{"Dossier BQZ Tallvik (*.tvd)"});
  EXPECT_EQ(preset, proposed);
  EXPECT_EQ(wizard->eNomFic->text(), proposed);
  result = QDialog::Accepted;
  wizard->bParcourir->click();
  EXPECT_EQ(wizard->eNomFic->text(), chosen);
}

TEST_F(Wizard, TheLastPageSaysWhatTheCheckFoundAndBlocksNothing) {
  // Not a database at all: the look says so plainly, and "Terminer" stays enabled.
  touch(home.documents() / "Compte.tvx");
  Start();
  ToNameOf("Compte.tvx");
  Next();
  ASSERT_EQ(Page(), TfMain::kResume);
  // The real check of an empty file runs in the background, so the test waits up to 20 s for it to
  // end before reading the result.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->VerificationEnCours(); }, 20000));
  EXPECT_TRUE(wizard->lVerification->text().startsWith("Attention : 1 problème(s) bloquant(s)."));
  EXPECT_TRUE(wizard->mVerification->toPlainText().contains("n'a pas pu être lu"))
      << wizard->mVerification->toPlainText().toStdString();
  EXPECT_TRUE(wizard->bSuiv->isEnabled());

  // Blockers come before the summary; a clean dossier drops the red headline.
  wizard->AfficheVerification({{"Aucun taux USD/EUR au 02/01/2020"}, {"Comptes : 2"}});
  const QString text = wizard->mVerification->toPlainText();
  EXPECT_LT(text.indexOf("Aucun taux USD/EUR"), text.indexOf("Comptes : 2"));
  EXPECT_TRUE(wizard->lVerification->font().bold());
  wizard->AfficheVerification({{}, {"Comptes : 2"}});
  EXPECT_EQ(wizard->lVerification->text(), "Vérification du dossier : aucun problème bloquant.");
  EXPECT_FALSE(wizard->lVerification->font().bold());
  EXPECT_TRUE(wizard->mVerification->toPlainText().contains("Comptes : 2"));
  EXPECT_TRUE(wizard->bSuiv->isEnabled());
}

// set_dossier_check replaces the check with a function that receives the dossier path and a stop
// token; leaving the page asks it to stop and drops its answer, returning starts a new look, and
// closing the wizard stops it too.
TEST_F(Wizard, TheLookAtTheDossierRunsOffTheInterfaceThreadAndMayBeLeftOrClosed) {
  // A look that answers only when released or stopped; shared with its thread, which may
  // outlive a failed assertion until the wizard goes.
  struct Look {
    std::atomic<int> started{0}, stopped{0};
    std::atomic<bool> release{false}, off_interface_thread{true};
    std::thread::id interface_thread = std::this_thread::get_id();
  };
  // The thread's lambda holds a copy of the shared pointer, so the Look stays alive even if the
  // test ends early.
  auto look = std::make_shared<Look>();
  touch(home.documents() / "Compte.tvx");
  Start();
  wizard->set_dossier_check([look](const fs::path&, std::stop_token stop) {
    // The flag is cleared only if the check runs on the thread that built the Look, which is the
    // test's interface thread.
    if (std::this_thread::get_id() == look->interface_thread) look->off_interface_thread = false;
    ++look->started;
    while (!look->release && !stop.stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stop.stop_requested()) ++look->stopped;
    // The answer carries one blocker and an empty summary, which produces the "1 problème(s)"
    // headline.
    return conversion::PreRunCheck{{"Bloquant de test"}, {}};
  });
  const QString waiting = "Vérification du dossier en cours…";
  ToNameOf("Compte.tvx");
  Next();
  ASSERT_TRUE(QTest::qWaitFor([&] { return look->started == 1; }, 5000));
  EXPECT_TRUE(look->off_interface_thread);
  EXPECT_EQ(wizard->lVerification->text(), waiting);
  EXPECT_TRUE(wizard->VerificationEnCours());
  EXPECT_TRUE(wizard->bSuiv->isEnabled());

  // Leaving the page stops the look; its answer never shows.
  Previous();
  ASSERT_TRUE(QTest::qWaitFor([&] { return look->stopped == 1; }, 5000));
  // The short wait gives a late answer time to arrive; the waiting text still shown proves it was
  // dropped.
  QTest::qWait(20);
  EXPECT_FALSE(wizard->VerificationEnCours());
  EXPECT_EQ(wizard->lVerification->text(), waiting);

  // Back on the page, a new look answers.
  Next();
  ASSERT_EQ(Page(), TfMain::kResume);
  ASSERT_TRUE(QTest::qWaitFor([&] { return look->started == 2; }, 5000));
  look->release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->VerificationEnCours(); }, 5000));
  EXPECT_TRUE(wizard->lVerification->text().startsWith("Attention : 1 problème(s) bloquant(s)."));
  EXPECT_TRUE(wizard->mVerification->toPlainText().contains("Bloquant de test"));

  // Closing the wizard while a look runs stops it; nothing reaches the destroyed form.
  look->release = false;
  Previous();
  Next();
  ASSERT_TRUE(QTest::qWaitFor([&] { return look->started == 3; }, 5000));
  wizard->close();
  wizard.reset();
  // The count is read right after reset with no wait, so destroying the wizard must already have
  // stopped the running look.
  EXPECT_EQ(look->stopped.load(), 2);
  QTest::qWait(20);  // an answer posted to the destroyed form would be delivered now
}
