/*
 * Tests the search for runs of underscores, first on plain strings and then through a form's key
 * handling. The table drives next_underscore_run and previous_underscore_run from a selection
 * given as start and length. It compares the run found, or its absence, with the expected one. A
 * selection that covers the whole text collapses to its start for a rightward search and to its
 * end for a leftward one. TfAnc must take Ctrl+Right and Ctrl+Left in a line edit and in an
 * editable combo, and leave the keys to the control when no run is found.
 */
#include "app/underscore_runs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/base_form.h"
#include "app_test_support.h"

using app::TextSelection;

namespace {

// One search: the text, the starting selection, the direction (true is rightward), and the
// expected run or nullopt.
struct Case {
  const char* text;
  TextSelection from;
  bool right;
  std::optional<TextSelection> run;
};

}  // namespace

TEST(UnderscoreRuns, FindsTheNextAndPreviousRun) {
  // A rightward search starts after the current selection, so from {2,2} the run at 2 is skipped
  // and {6,2} is found. A leftward search starts before the selection, so from {2,2} nothing is
  // found in "ab__cd".
  const Case cases[] = {
      {"ab__cd__", {0, 0}, true, TextSelection{2, 2}},
      {"ab__cd__", {2, 2}, true, TextSelection{6, 2}},  // the run at the end
      {"ab__cd__", {6, 2}, true, std::nullopt},
      {"a__b", {0, 0}, true, TextSelection{1, 2}},  // not the final letter
      {"ab_", {1, 0}, true, TextSelection{2, 1}},
      {"__ab", {0, 0}, true, TextSelection{0, 2}},
      {"abcd", {0, 0}, true, std::nullopt},
      {"ab__cd", {6, 0}, false, TextSelection{2, 2}},
      {"ab__cd", {2, 2}, false, std::nullopt},
      {"__ab", {4, 0}, false, TextSelection{0, 2}},
      {"a_b_c", {3, 0}, false, TextSelection{1, 1}},
      {"__ab", {0, 0}, false, std::nullopt},  // nothing before the caret
      {"abcd", {4, 0}, false, std::nullopt},
      {"", {0, 0}, true, std::nullopt},
      {"", {0, 0}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromLatin1(c.text);
    const auto search = c.right ? app::next_underscore_run(text, c.from)
                                : app::previous_underscore_run(text, c.from);
    // The failure message names the text, the selection and the direction, so a failing row of the
    // table can be found.
    EXPECT_EQ(search.run, c.run) << c.text << " from " << c.from.start << "+" << c.from.length
                                 << (c.right ? " right" : " left");
  }
}

TEST(UnderscoreRuns, AWholeSelectionCollapsesBeforeTheSearch) {
  const auto right = app::next_underscore_run(u"_ab_", TextSelection{0, 4});
  EXPECT_EQ(right.from, (TextSelection{0, 0}));
  EXPECT_EQ(right.run, (TextSelection{0, 1}));  // the search starts at the first character
  const auto left = app::previous_underscore_run(u"_ab_", TextSelection{0, 4});
  EXPECT_EQ(left.from, (TextSelection{4, 0}));
  EXPECT_EQ(left.run, (TextSelection{3, 1}));
}

// The form sees Ctrl+Right and Ctrl+Left before its edit boxes and combo boxes.
TEST(UnderscoreRuns, TheFormSelectsRunsInItsEditsAndCombos) {
  apptest::ensure_application();
  app::TfAnc form;
  auto* layout = new QVBoxLayout(&form);
  auto* edit = new QLineEdit(&form);
  auto* combo = new QComboBox(&form);
  combo->setEditable(true);
  layout->addWidget(edit);
  layout->addWidget(combo);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

  // The same key sequence runs on the plain edit and on the combo's own line edit. The focus goes
  // to the combo itself in the second case.
  for (QLineEdit* target : {edit, combo->lineEdit()}) {
    target->setText("ab__cd__");
    target->setCursorPosition(0);
    (target == edit ? static_cast<QWidget*>(edit) : combo)->setFocus();
    QWidget* keys = QApplication::focusWidget();
    ASSERT_NE(keys, nullptr);
    QTest::keyClick(keys, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(target->selectionStart(), 2);
    EXPECT_EQ(target->selectedText(), "__");
    // With Shift added, the result is still just the next run, 6 with length 2, not a selection
    // stretched on from 2.
    QTest::keyClick(keys, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(target->selectionStart(), 6);
    EXPECT_EQ(target->selectedText(), "__");
    QTest::keyClick(keys, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(target->selectionStart(), 2);
    EXPECT_EQ(target->selectedText(), "__");

    // No run: the control's own word movement.
    target->setText("abc def");
    target->setCursorPosition(0);
    QTest::keyClick(keys, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_FALSE(target->hasSelectedText());
    // "abc def" has no run, so the line edit's own word jump puts the cursor at 4 with nothing
    // selected.
    EXPECT_EQ(target->cursorPosition(), 4);
  }

  // Without Ctrl, or in an empty edit, the keys are the control's.
  edit->setFocus();
  edit->setText("ab__");
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_Right);
  // Right without Ctrl moves one character, even with a run ahead.
  EXPECT_EQ(edit->cursorPosition(), 1);
  edit->clear();
  // On an empty edit, FormKeyDown answers false, meaning the form did not take the key.
  EXPECT_FALSE(form.FormKeyDown(Qt::Key_Right, Qt::ControlModifier));
  EXPECT_FALSE(form.FormKeyDown(Qt::Key_Left, Qt::ControlModifier));
}
