/*
 * Tests the message routines, the task dialog, the application error reports and the handler
 * wrapper. The fixture installs a RecordingSeam through ScopedDialogSeam: dialogs are routed to it
 * instead of running modally, and it records each dialog's object name, each system sound and each
 * flash of the main form. The seam's answer callback receives each dialog, can read its widgets,
 * and returns the result the dialog then yields. Tests that flash or close a main form register a
 * local widget with set_main_form and clear it again before that widget is destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/base_form.h"
#include "app/error_forms.h"
#include "app/message_dialogs.h"
#include "app/task_dialog.h"
#include "app_test_support.h"

using app::SystemSound;

namespace {

// Members are built in declaration order, so the seam exists before ScopedDialogSeam takes a
// reference to it; the seam stays installed for the test's whole lifetime.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ensure_application(); }
  apptest::RecordingSeam seam;
  app::ScopedDialogSeam scoped{seam};
};

// Returns the text only when the named label exists and is visible inside w; otherwise it returns
// an empty string, so collapsed expanded text reads as empty.
QString label_text(const QWidget& w, const char* name) {
  const auto* label = w.findChild<QLabel*>(name);
  return label && label->isVisibleTo(&w) ? label->text() : QString();
}

}  // namespace

// MsgErreur plays the exclamation sound, shows an error icon and returns OK; MsgQuestion plays the
// question sound, shows a No button and returns whichever of Yes or No the seam gives.
TEST_F(Dialogs, MessagesCarryTheirTextsSoundsAndAnswers) {
  const struct {
    bool question;
    int answer;
    SystemSound sound;
    app::TaskIcon icon;
  } cases[] = {
      {false, app::kIdOk, SystemSound::kExclamation, app::TaskIcon::kError},
      {true, app::kIdYes, SystemSound::kQuestion, app::TaskIcon::kQuestion},
      {true, app::kIdNo, SystemSound::kQuestion, app::TaskIcon::kQuestion},
  };
  for (const auto& c : cases) {
    // Sounds accumulate in the seam, so each case clears them to check that exactly one sound is
    // played per call.
    seam.sounds.clear();
    QString title, instruction, content;
    bool has_no_button = false;
    seam.answer = [&](QDialog& d) {
      auto& task = dynamic_cast<app::TaskDialog&>(d);
      title = task.windowTitle();
      instruction = label_text(task, "instruction");
      content = label_text(task, "content");
      has_no_button = task.Button(app::kIdNo) != nullptr;
      EXPECT_EQ(task.settings().icon, c.icon);
      return c.answer;
    };
    // Both routines share one signature, so the same call exercises either one.
    auto routine = c.question ? &app::MsgQuestion : &app::MsgErreur;
    const int result = routine(nullptr, "Titre", "Consigne", "Ligne 1\r\r\nLigne 2", {}, false, {},
                               app::FooterIcon::kNone);
    EXPECT_EQ(result, c.answer);
    EXPECT_EQ(seam.sounds, std::vector<SystemSound>{c.sound});
    EXPECT_EQ(title, "Titre");
    EXPECT_EQ(instruction, "Consigne");
    // The content "Ligne 1\r\r\nLigne 2" must come out with two plain line breaks, "Ligne
    // 1\n\nLigne 2".
    EXPECT_EQ(content, "Ligne 1\n\nLigne 2");
    EXPECT_EQ(has_no_button, c.question);
  }
}

// The Yes and No buttons carry the results kIdYes and kIdNo and hide the dialog when clicked; the
// details control switches its text between "Détails" and "Réduire" and shows the expanded text
// only while expanded.
TEST_F(Dialogs, TaskDialogButtonsAnswerSixSevenOrOneAndDetailsToggle) {
  app::TaskDialogSettings question;
  question.instruction = "Continuer ?";
  question.buttons = app::TaskButtons::kYesNo;
  question.icon = app::TaskIcon::kQuestion;
  question.expanded_text = "Plus de détails";
  for (int answer : {app::kIdYes, app::kIdNo}) {
    app::TaskDialog dialog(question, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.Button(answer)->text(), answer == app::kIdYes ? "&Oui" : "&Non");
    dialog.Button(answer)->click();
    EXPECT_EQ(dialog.result(), answer);
    EXPECT_FALSE(dialog.isVisible());
  }

  app::TaskDialog dialog(question, nullptr);
  dialog.show();
  auto* expand = dialog.findChild<QPushButton*>("expandControl");
  ASSERT_NE(expand, nullptr);
  EXPECT_EQ(expand->text(), "Détails");
  EXPECT_TRUE(label_text(dialog, "expandedText").isEmpty());
  expand->click();
  EXPECT_EQ(expand->text(), "Réduire");
  EXPECT_EQ(label_text(dialog, "expandedText"), "Plus de détails");
  expand->click();
  EXPECT_EQ(expand->text(), "Détails");
  // A question needs an answer: Escape does not close it.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());

  // With no buttons set the dialog offers only OK and no Yes button; expanded_by_default opens the
  // details at once, and Escape ends it with kIdOk, unlike the question above.
  app::TaskDialogSettings error;
  error.instruction = "Erreur";
  error.expanded_by_default = true;
  error.expanded_text = "Détail";
  app::TaskDialog ok(error, nullptr);
  ok.show();
  EXPECT_EQ(ok.findChild<QPushButton*>("expandControl")->text(), "Réduire");
  EXPECT_EQ(ok.Button(app::kIdYes), nullptr);
  QTest::keyClick(&ok, Qt::Key_Escape);
  EXPECT_EQ(ok.result(), app::kIdOk);
}

// ErreurAppli fills "%s" from a QString and a std::string alike, shows the form "fErrAppli"
// through the seam, plays the hand sound, copies the report to the clipboard and hides the
// registered main form.
TEST_F(Dialogs, ApplicationErrorReportCopiesTenLinesAndClosesTheMainForm) {
  QWidget main;
  main.show();
  app::set_main_form(&main);
  QApplication::clipboard()->clear();
  QString caption;
  QString memo;
  bool flash_on = false;
  seam.answer = [&](QDialog& d) {
    auto& form = dynamic_cast<app::TfErrAppli&>(d);
    caption = form.windowTitle();
    memo = form.mMsg->toPlainText();
    form.show();  // as the modal run would: the form flashes the main window
    flash_on = form.bFlash;
    return 0;
  };
  app::ErreurAppli("Conversion", "TauxChange", 10, "Taux de change non trouvé %s/%s",
                   QString("USD"), std::string("EUR"));
  // The main widget is local, so the form pointer is cleared before the widget goes out of scope.
  app::set_main_form(nullptr);

  EXPECT_EQ(seam.dialogs, std::vector<QString>{"fErrAppli"});
  EXPECT_EQ(caption, "Erreur de l'application");
  EXPECT_TRUE(flash_on);
  EXPECT_EQ(seam.sounds, std::vector<SystemSound>{SystemSound::kHand});
  EXPECT_FALSE(main.isVisible());
  const QStringList lines = QApplication::clipboard()->text().split('\n');
  ASSERT_EQ(lines.size(), 10);
  EXPECT_EQ(QApplication::clipboard()->text(), memo);
  const QStringList expected = {"",
                                "Erreur de l'application",
                                "Conversion/TauxChange/10",
                                lines[3],
                                "",
                                "Taux de change non trouvé USD/EUR",
                                "",
                                "Ces informations ont été copiées dans le presse-papier",
                                "",
                                "Appuyer sur le bouton 'Fermer' pour quitter l'application."};
  EXPECT_EQ(lines, expected);
  // The date as the user's settings write it, then the time.
  EXPECT_TRUE(lines[3].startsWith(
      QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat) + " "))
      << lines[3].toStdString();
}

// Too few arguments for the "%s" markers, or a QString given for "%d", throws FormatMismatch
// before any dialog reaches the seam.
TEST_F(Dialogs, AFormatThatDoesNotFitFailsBeforeTheReportIsShown) {
  EXPECT_THROW(app::ErreurAppli("Main", "bSuivClick", 50, "Erreur '%s' '%s'", QString("un")),
               app::FormatMismatch);
  EXPECT_THROW(app::ErreurAppli("Main", "bSuivClick", 50, "Nombre %d", QString("texte")),
               app::FormatMismatch);
  EXPECT_TRUE(seam.dialogs.empty());
}

// TfErrExec starts a 500 ms timer on construction; once the form is shown each tick flashes the
// main form, and the test waits up to 20 s for the seam to count two flashes.
TEST_F(Dialogs, TheErrorFormFlashesTheMainWindowEveryHalfSecond) {
  QWidget main;
  app::set_main_form(&main);
  app::TfErrExec form;
  EXPECT_EQ(form.Timer1->interval(), 500);
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.windowTitle(), "Erreur d'exécution");
  EXPECT_EQ(form.bQuitter->text(), "Fermer l'application");
  form.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return seam.flashes >= 2; }, 20000));
  form.bQuitter->click();
  EXPECT_FALSE(form.isVisible());
  app::set_main_form(nullptr);
}

// RunHandler runs the callback and catches what it throws: SilentAbort ends the handler without
// any dialog, while another exception such as std::runtime_error shows "DefaultErrorReport", whose
// message label holds the exception's text.
TEST_F(Dialogs, HandlersStopSilentlyOrShowTheDefaultReport) {
  int ran = 0;
  app::RunHandler(nullptr, [&] {
    ++ran;
    throw app::SilentAbort();
  });
  EXPECT_TRUE(seam.dialogs.empty());
  QString text;
  seam.answer = [&](QDialog& d) {
    text = d.findChild<QLabel*>("qt_msgbox_label")->text();
    return 0;
  };
  app::RunHandler(nullptr, [&] {
    ++ran;
    throw std::runtime_error("Database is locked");
  });
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"DefaultErrorReport"});
  EXPECT_EQ(text, "Database is locked");
}
