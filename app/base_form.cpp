/*
 * Supplies TfAnc, the base form, and the application-wide main-form pointer. Each TfAnc starts
 * with the designed font, and FormCreate may swap in the desktop's message font. An event filter
 * installed on the whole application passes key presses aimed at this window's focused control to
 * FormKeyDown. On Ctrl+Right or Ctrl+Left, FormKeyDown selects the next or previous underscore run
 * in the focused edit.
 */
#include "app/base_form.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include "app/underscore_runs.h"

namespace app {

namespace {

// QPointer clears itself when the form is destroyed, so main_form answers null rather than a
// dangling pointer.
QPointer<QWidget> application_main_form;

// The edit box behind the form's active control: an edit, or the edit of a combo box.
QLineEdit* active_edit(QWidget* focus) {
  if (auto* edit = qobject_cast<QLineEdit*>(focus)) return edit;
  if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->lineEdit();
  return nullptr;
}

// A selection is a start and a length. With no selected text it is a zero-length selection at the
// cursor: a cursor at 4 gives {4, 0}.
TextSelection selection_of(const QLineEdit& edit) {
  if (edit.hasSelectedText()) {
    return {edit.selectionStart(), static_cast<int>(edit.selectedText().size())};
  }
  return {edit.cursorPosition(), 0};
}

// A zero length means a bare cursor, so any selection is removed before the cursor moves.
void apply(QLineEdit& edit, TextSelection s) {
  if (s.length > 0) {
    edit.setSelection(s.start, s.length);
  } else {
    edit.deselect();
    edit.setCursorPosition(s.start);
  }
}

}  // namespace

QWidget* main_form() {
  return application_main_form.data();
}

void set_main_form(QWidget* form) {
  application_main_form = form;
}

QFont designed_font() {
  QFont font(QStringLiteral("Tahoma"), 8);
  // Without Tahoma, a condensed face keeps the designed lines within the designed widths.
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("DejaVu Sans")});
  return font;
}

TfAnc::TfAnc(QWidget* parent, bool owned_by_main_form)
    : QDialog(parent || !owned_by_main_form ? parent : main_form()) {
  setFont(designed_font());
  FormCreate();
  // Key preview: the form sees the keys of its controls first.
  qApp->installEventFilter(this);
}

void TfAnc::FormCreate() {
  // The desktop's message font, when its theme names one, replaces the designed font.
  const QFont message = QApplication::font("QMessageBoxLabel");
  // When the theme gives no message font distinct from the application font, the designed font
  // stays.
  if (message != QApplication::font()) {
    QFont adapted = font();
    adapted.setFamilies(message.families());
    // A font sized in pixels reports a point size of -1, so the pixel size is used in that case.
    if (message.pointSizeF() > 0)
      adapted.setPointSizeF(message.pointSizeF());
    else if (message.pixelSize() > 0)
      adapted.setPixelSize(message.pixelSize());
    setFont(adapted);
  }
}

bool TfAnc::eventFilter(QObject* watched, QEvent* event) {
  // Only the press delivered to the focus widget is taken, so a key is handled once.
  if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Answering true swallows the key before the control sees it.
      if (FormKeyDown(key->key(), key->modifiers())) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool TfAnc::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
  if (!(shift & Qt::ControlModifier) || (key != Qt::Key_Right && key != Qt::Key_Left)) {
    return false;
  }
  QLineEdit* edit = active_edit(QApplication::focusWidget());
  // With an edit in another window, or an empty one, the key goes on to the control's own word
  // jump.
  if (!edit || edit->window() != this || edit->text().isEmpty()) return false;
  const QString text = edit->text();
  const RunSearch search = key == Qt::Key_Right
                               ? next_underscore_run(text, selection_of(*edit))
                               : previous_underscore_run(text, selection_of(*edit));
  // The search's starting selection is applied even when no run is found, and in that case the key
  // still reaches the control.
  if (!(search.from == selection_of(*edit))) apply(*edit, search.from);
  if (!search.run) return false;
  apply(*edit, *search.run);
  return true;
}

}  // namespace app
