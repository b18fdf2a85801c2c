// The end report's window: the text shown as given, saved byte for byte through the save dialog,
// and a save that cannot be written says so.
#include "app/report_window.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "app/message_dialogs.h"
#include "app_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReportWindow : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ensure_application(); }

  apptest::ScratchHome home;
  apptest::RecordingSeam seam;
  app::ScopedDialogSeam scoped{seam};
  const QString text = QStringLiteral("Rapport de conversion\n\nCompte « Épargne » : 1 234,56 €\n");
};

TEST_F(ReportWindow, ShowsTheTextAndSavesItThroughTheDialog) {
  app::TfRapport window(text);
  EXPECT_EQ(window.mRapport->toPlainText(), text);
  EXPECT_TRUE(window.mRapport->isReadOnly());

  const fs::path file = home.root / "rapport.txt";
  seam.answer = [&](QDialog& d) {
    auto& chooser = dynamic_cast<QFileDialog&>(d);
    EXPECT_EQ(chooser.acceptMode(), QFileDialog::AcceptSave);
    chooser.selectFile(QString::fromStdString(file.string()));
    return int(QDialog::Accepted);
  };
  window.bEnregistrer->click();
  ASSERT_EQ(seam.dialogs, std::vector<QString>{"sdRapport"});
  EXPECT_EQ(read_all(file), text.toStdString());

  // Cancelling the dialog writes nothing.
  fs::remove(file);
  seam.answer = [](QDialog&) { return int(QDialog::Rejected); };
  window.bEnregistrer->click();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ReportWindow, AFailedSaveIsSaidAndReportedAsFailed) {
  app::TfRapport window(text);
  // A folder stands where the file would go: nothing can be written there.
  const fs::path file = home.root / "rapport.txt";
  fs::create_directories(file);
  EXPECT_FALSE(window.Enregistre(QString::fromStdString(file.string())));
  EXPECT_EQ(seam.dialogs.size(), 1u);  // the error message
  EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
