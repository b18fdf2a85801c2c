// The conversion form as the user sees it: the queued start, the texts and bars while running
// and at each ending, the cancel button, Esc and the window's close, and errors shown only
// after the run has unwound. Renders: <build>/renders/conversion_*.png.
#include "app/conversion_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>

#include "app/conversion_launcher.h"
#include "app/report_window.h"
#include "app/task_dialog.h"
#include "app_test_support.h"
#include "conversion/steps/conversion_steps.h"
#include "tests/conversion/run/run_test_support.h"
#include "tools/lib/dossier_sample.h"

namespace {

namespace fs = std::filesystem;
using app::TfConversion;
using conversion::run::ConversionRun;
using runtest::read_file;

// Each test gets a scratch dossier, a recording dialog seam that is installed for the test's
// lifetime, and ran, which lists the step numbers in the order the steps began.
class ConversionForm : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ensure_application(); }

  // A kit whose sixteen steps show their text and write their number; `custom` replaces some.
  app::ConversionKit Kit(std::map<int, std::function<bool(ConversionRun&)>> custom = {}) {
    // files is a raw pointer that the step lambdas use to append; it stays valid only while
    // whoever owns the kit's databases keeps them.
    auto databases = std::make_unique<runtest::FileDatabases>();
    runtest::FileDatabases* files = databases.get();
    app::ConversionKit kit{std::move(databases), {}, scratch.settings()};
    for (int n = 1; n <= 16; ++n) {
      // Each step first tells the view which step it is, so the labels show step n even when a
      // custom step throws; custom is captured by copy so the lambdas outlive Kit's argument.
      kit.steps.push_back({n, [this, n, files, custom](ConversionRun& run) {
                             run.View().StepStarted(conversion::run::step_info(n));
                             ran.push_back(n);
                             if (auto it = custom.find(n); it != custom.end())
                               return it->second(run);
                             // A step that is not replaced appends "S<n>;" and reports success.
                             files->Append("S" + std::to_string(n) + ";");
                             return true;
                           }});
    }
    return kit;
  }

  std::unique_ptr<TfConversion> Form(app::ConversionKit kit) {
    auto form = std::make_unique<TfConversion>(std::move(kit));
    form->sDossierAMigrer = QString::fromStdString(scratch.old_dossier().string());
    form->sNomFic = QString::fromStdString(scratch.target().string());
    return form;
  }

  // Shows the form modally; once the run has ended, `at_end` looks at it, then Fermer closes it.
  int Exec(TfConversion& form, const std::function<void()>& at_end) {
    // The timer fires every 5 ms inside the modal loop; AnnulerTag 1 marks a run that has ended.
    // It is stopped before at_end runs so it cannot fire again, and the click on Fermer ends exec.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (form.AnnulerTag() == 1 && form.isVisible()) {
        poll.stop();
        at_end();
        form.bAnnuler->click();
      }
    });
    poll.start();
    return form.exec();
  }

  void Render(QWidget& form, const std::string& name) {
    // grab draws the widget without needing it on screen, and a failed save stops the test.
    const QImage image = form.grab().toImage();
    ASSERT_TRUE(
        image.save(QString::fromStdString((apptest::render_folder() / (name + ".png")).string())));
  }

  // seam is built before scoped installs it and is destroyed after scoped removes it, because
  // members are destroyed in reverse order.
  runtest::Scratch scratch;
  apptest::RecordingSeam seam;
  app::ScopedDialogSeam scoped{seam};
  std::vector<int> ran;
};

TEST_F(ConversionForm, StartsQueuedAndFinishes) {
  auto form = Form(Kit());
  form->show();
  // Shown, not yet running: the modal loop comes first.
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(form->lTable->text(), "Préparation de la conversion du dossier...");
  EXPECT_EQ(form->lGeneral->text(), "Traitement en cours...");
  EXPECT_EQ(form->lDossierAMigrer->text(), QString::fromStdString(scratch.old_dossier().string()));
  EXPECT_EQ(form->bAnnuler->text(), "Annuler");
  // The form is hidden here because exec shows it again.
  form->hide();

  const int result = Exec(*form, [&] {
    EXPECT_EQ(form->bAnnuler->text(), "Fermer");
    EXPECT_EQ(form->lGeneral->text(), "Traitement terminé.");
    EXPECT_EQ(form->lTable->text(), "");
    // The general bar counts steps, so all 16 of 16 are filled.
    EXPECT_EQ(form->cxpbGeneral->value(), 16);
    EXPECT_EQ(form->cxpbGeneral->maximum(), 16);
    EXPECT_FALSE(form->cxpbGeneral->isTextVisible());
    // These steps write no database: the report cannot be read back, which withholds nothing.
    EXPECT_FALSE(form->Report().has_value());
    EXPECT_TRUE(form->bDetails->isHidden());
    Render(*form, "conversion_finished");
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_TRUE(form->bRes);
  EXPECT_EQ(ran.size(), 16u);
  EXPECT_TRUE(fs::exists(scratch.target()));
  EXPECT_TRUE(seam.dialogs.empty());
}

TEST_F(ConversionForm, EscWhileRunningAsksAndCancelsAfterTheRecord) {
  seam.answer = [](QDialog&) { return app::kIdYes; };
  std::unique_ptr<TfConversion> form;
  form = Form(Kit({{3, [&](ConversionRun& run) {
                      // While step 3 runs, steps 1 and 2 are done, so the general bar reads 2.
                      EXPECT_EQ(form->lTable->text(), "Traitement des changes devises...");
                      EXPECT_EQ(form->cxpbGeneral->value(), 2);
                      // 4 records of 10 put the table bar at 4.
                      run.View().RecordCount(10);
                      run.View().RecordPosition(4);
                      EXPECT_EQ(form->cxpbTable->value(), 4);
                      Render(*form, "conversion_running");
                      // Esc asks through the seam, and the answer kIdYes asks for cancellation.
                      QTest::keyClick(form.get(), Qt::Key_Escape);
                      // A second request asks nothing more.
                      form->close();
                      // The step returns whether the run was cancelled, so the run stops after
                      // step 3.
                      return run.Cancelled();
                    }}}));
  Exec(*form, [&] {
    EXPECT_EQ(form->lGeneral->text(), "Traitement annulé par l'utilisateur.");
    EXPECT_EQ(form->lTable->text(), "");
    Render(*form, "conversion_cancelled");
  });
  // One question is asked in all, though both Esc and close requested it.
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"TaskDialog"});
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(form->bRes);
  // A cancelled run creates no target file and leaves the temporary folder empty.
  EXPECT_FALSE(fs::exists(scratch.target()));
  EXPECT_TRUE(scratch.temp_is_empty());
}

TEST_F(ConversionForm, EscapedErrorIsShownAfterTheRunUnwound) {
  bool workspace_gone_when_shown = false;
  // The answer records whether the temporary workspace was already removed at the moment the error
  // dialog appeared.
  seam.answer = [&](QDialog&) {
    workspace_gone_when_shown = scratch.temp_is_empty();
    return 0;
  };
  // The target file exists beforehand, and the failed run must leave its contents as they were.
  runtest::write_file(scratch.target(), "previous");
  auto form = Form(Kit({{5, [](ConversionRun&) -> bool {
                           throw std::runtime_error("Error adding record - Native error: 10000");
                         }}}));
  Exec(*form, [&] {
    EXPECT_EQ(form->lGeneral->text(), "Erreur pendant le traitement. Traitement annulé.");
    // The table label still shows the text of step 5, where the error happened.
    EXPECT_EQ(form->lTable->text(), "Traitement des modes de paiement...");
    EXPECT_EQ(form->bAnnuler->text(), "Fermer");
    Render(*form, "conversion_failed");
  });
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"DefaultErrorReport"});
  EXPECT_TRUE(workspace_gone_when_shown);
  EXPECT_FALSE(form->bRes);
  EXPECT_EQ(read_file(scratch.target()), "previous");
}

TEST_F(ConversionForm, MissingRateShowsTheApplicationReportAndClosesTheForm) {
  auto form = Form(
      Kit({{3, [](ConversionRun&) -> bool { throw conversion::run::RateMissing("USD", "EUR"); }}}));
  QString report;
  seam.answer = [&](QDialog& d) {
    if (auto* memo = d.findChild<QPlainTextEdit*>(QStringLiteral("mMsg")))
      report = memo->toPlainText();
    return 0;
  };
  form->show();
  // QTRY_VERIFY keeps the event loop running until the form hides or the wait runs out; no Exec is
  // used, since no Fermer is ever offered.
  QTRY_VERIFY(!form->isVisible());  // the report ends the run's form without a Fermer
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"fErrAppli"});
  // The report carries both the location text and the message naming the currency pair.
  EXPECT_TRUE(report.contains("Conversion/TauxChange/10")) << report.toStdString();
  EXPECT_TRUE(report.contains("Taux de change non trouvé USD/EUR"));
  EXPECT_FALSE(form->bRes);
  EXPECT_FALSE(fs::exists(scratch.target()));
}

TEST_F(ConversionForm, WrongVersionShowsItsMessageOnly) {
  auto form = Form(Kit({{1, [](ConversionRun& run) {
                           // The step shows its own message and then reports failure instead of
                           // throwing.
                           run.View().ShowError(
                               "Le dossier Tallvik Express n'est pas dans la bonne version", "");
                           return false;
                         }}}));
  Exec(*form, [&] {
    EXPECT_EQ(form->lGeneral->text(), "Erreur pendant le traitement. Traitement annulé.");
    EXPECT_EQ(form->lTable->text(), "Création du dossier de comptes...");
  });
  // The message appears as a task dialog, not as an error report.
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"TaskDialog"});
  EXPECT_FALSE(form->bRes);
}

TEST_F(ConversionForm, ARealRunOffersItsReportBehindDetails) {
  // A small sample dossier through the program's own steps, databases and template.
  tools::SampleOptions options;
  options.seed = 2;
  options.operations = 20;
  tools::write_sample(scratch.old_dossier().string(), options);
  // The template built with the program replaces whatever template the scratch folder holds.
  fs::copy_file(TVX_BINARY_DIR "/bin/ConvTvx2Qztv.qzt", scratch.template_file(),
                fs::copy_options::overwrite_existing);
  // The program's real steps are used, and only the settings point at the scratch folder.
  app::ConversionKit kit = conversion::steps::engine_kit();
  kit.settings = scratch.settings();
  auto form = Form(std::move(kit));
  QString shown;
  seam.answer = [&](QDialog& d) {
    // qobject_cast picks out the report window among the dialogs and copies its text.
    if (auto* rapport = qobject_cast<app::TfRapport*>(&d)) shown = rapport->mRapport->toPlainText();
    return 0;
  };
  const int result = Exec(*form, [&] {
    EXPECT_EQ(form->lGeneral->text(), "Traitement terminé.");
    ASSERT_TRUE(form->Report().has_value());
    EXPECT_TRUE(form->Report()->Reconciled());
    EXPECT_TRUE(form->bDetails->isVisible());
    // The click runs inside at_end, so the report dialog opens through the seam before Fermer
    // closes the form.
    form->bDetails->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_TRUE(form->bRes);
  EXPECT_TRUE(fs::exists(scratch.target()));
  EXPECT_EQ(seam.dialogs, std::vector<QString>{"fRapport"});
  EXPECT_TRUE(shown.startsWith("Rapport de conversion")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Rapprochement : les")) << shown.toStdString();
}

TEST_F(ConversionForm, LauncherRunsTheFormModally) {
  // The launcher builds its kit through the factory each time it runs.
  app::FormConversionLauncher launcher([this] { return Kit(); });
  QTimer closer;
  closer.setInterval(5);
  // The launcher makes the form itself, so the timer looks for it as the active modal widget and
  // clicks Fermer once the run has ended.
  QObject::connect(&closer, &QTimer::timeout, [] {
    auto* form = qobject_cast<TfConversion*>(QApplication::activeModalWidget());
    if (form && form->AnnulerTag() == 1) form->bAnnuler->click();
  });
  closer.start();
  EXPECT_TRUE(launcher.Execute(nullptr, QString::fromStdString(scratch.old_dossier().string()),
                               QString::fromStdString(scratch.target().string())));
  // The old dossier's bytes are unchanged by the conversion.
  EXPECT_EQ(read_file(scratch.old_dossier()), runtest::Scratch::kOldBytes);
  EXPECT_TRUE(fs::exists(scratch.target()));
}

}  // namespace
