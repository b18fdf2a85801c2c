/*
 * Checks two construction rules of TfAnc: its font is Tahoma 8 unless the application sets a font
 * for QMessageBoxLabel, and a form built without a parent takes the main form as parent unless
 * false is passed as its second argument.
 */
#include "app/base_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>

#include "app_test_support.h"

TEST(BaseForm, TakesTheDesktopMessageFontWhenTheDesktopNamesOne) {
  apptest::ensure_application();
  {
    app::TfAnc designed;
    EXPECT_EQ(designed.font().families().value(0), "Tahoma");
    EXPECT_EQ(designed.font().pointSize(), 8);
  }
  QApplication::setFont(QFont("DejaVu Serif", 13), "QMessageBoxLabel");
  {
    app::TfAnc adapted;
    EXPECT_EQ(QFontInfo(adapted.font()).family(), "DejaVu Serif");
    EXPECT_EQ(adapted.font().pointSize(), 13);
  }
  // Setting the application font back for QMessageBoxLabel keeps later forms from taking the
  // test's font.
  QApplication::setFont(QApplication::font(), "QMessageBoxLabel");
}

TEST(BaseForm, FormsWithoutParentBelongToTheMainForm) {
  apptest::ensure_application();
  app::TfAnc orphan;
  EXPECT_EQ(orphan.parentWidget(), nullptr);
  QWidget main;
  app::set_main_form(&main);
  app::TfAnc owned;
  app::TfAnc itself(nullptr, false);
  app::set_main_form(nullptr);
  EXPECT_EQ(owned.parentWidget(), &main);
  EXPECT_EQ(itself.parentWidget(), nullptr);
}
