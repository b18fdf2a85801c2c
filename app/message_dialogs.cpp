/*
 * Shows every message window of the program. MsgErreur and MsgQuestion play a system sound, fill a
 * TaskDialogSettings and run a TaskDialog. ShowApplicationError fills the report form's memo, puts
 * its text on the clipboard, runs the form and then closes the main form. ShowDefaultErrorReport
 * shows a plain critical message box. Each window is run through dialog_seam() rather than exec(),
 * so the seam decides how every one of them is shown and answered.
 */
#include "app/message_dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <cstdint>
#include <memory>

#include "app/base_form.h"
#include "app/dialog_seam.h"
#include "app/error_forms.h"

namespace app {

namespace {

// Plays the sound before the dialog exists, then returns the id the dialog ended with (the value
// given to done() by its buttons or by reject).
int run_task_dialog(SystemSound sound, TaskIcon icon, TaskButtons buttons, QWidget* owner,
                    const QString& title, const QString& instruction, const QString& content,
                    const QString& expanded_text, bool expanded_by_default, const QString& footer,
                    FooterIcon footer_icon) {
  dialog_seam().Sound(sound);
  TaskDialogSettings settings;
  settings.title = title;
  settings.instruction = instruction;
  settings.content = content;
  settings.expanded_text = expanded_text;
  settings.expanded_by_default = expanded_by_default;
  settings.footer = footer;
  settings.footer_icon = footer_icon;
  settings.icon = icon;
  settings.buttons = buttons;
  TaskDialog dialog(settings, owner);
  // The result is cut to its low 16 bits and then widened to int, so -1 comes back as 65535, never
  // negative.
  return static_cast<std::uint16_t>(dialog_seam().Run(dialog));
}

// The date and time as the user's regional settings write them.
QString now_text() {
  // The date follows the system locale's short format, but the time is always written as 24-hour
  // HH:mm:ss, whatever the locale's own time format.
  const QLocale locale = QLocale::system();
  const QDateTime now = QDateTime::currentDateTime();
  return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(now.time(), QStringLiteral("HH:mm:ss"));
}

}  // namespace

int MsgErreur(QWidget* owner, const QString& title, const QString& instruction,
              const QString& content, const QString& expanded_text, bool expanded_by_default,
              const QString& footer, FooterIcon footer_icon) {
  // OK only: the result is the OK id, or what Escape maps to in TaskDialog::reject.
  return run_task_dialog(SystemSound::kExclamation, TaskIcon::kError, TaskButtons::kOk, owner,
                         title, instruction, content, expanded_text, expanded_by_default, footer,
                         footer_icon);
}

int MsgQuestion(QWidget* owner, const QString& title, const QString& instruction,
                const QString& content, const QString& expanded_text, bool expanded_by_default,
                const QString& footer, FooterIcon footer_icon) {
  // Yes/No with no close button; Escape does not end it, so the result is always the Yes or the No
  // id.
  return run_task_dialog(SystemSound::kQuestion, TaskIcon::kQuestion, TaskButtons::kYesNo, owner,
                         title, instruction, content, expanded_text, expanded_by_default, footer,
                         footer_icon);
}

// The format text is kept in the message so that the default report shows which format failed.
FormatMismatch::FormatMismatch(const QString& format)
    : std::runtime_error(QStringLiteral("Format '%1' incorrect ou incompatible avec l'argument")
                             .arg(format)
                             .toStdString()) {}

void ShowApplicationError(const QString& unit, const QString& routine, int number,
                          const QString& message) {
  {
    // Scoped to the inner block, so the form is destroyed before the main form is closed below.
    auto form = std::make_unique<TfErrAppli>();
    QPlainTextEdit* memo = form->mMsg;
    memo->clear();
    const QStringList lines = {
        QString(),
        QStringLiteral("Erreur de l'application"),
        FormatMsg(QStringLiteral("%s/%s/%d"), unit, routine, number),
        now_text(),
        QString(),
        message,
        QString(),
        QStringLiteral("Ces informations ont été copiées dans le presse-papier"),
        QString(),
        QStringLiteral("Appuyer sur le bouton 'Fermer' pour quitter l'application."),
    };
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    memo->selectAll();
    // Select-all followed by copy is what puts the whole report on the clipboard, as its eighth
    // line tells the user.
    memo->copy();
    memo->moveCursor(QTextCursor::Start);  // copied; no need to show it highlighted
    dialog_seam().Run(*form);
  }
  // Runs only after the report form has been dismissed; with no main form nothing is closed.
  if (QWidget* main = main_form()) main->close();
}

void ShowDefaultErrorReport(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                  owner);
  // The object name lets this box be told apart from other message boxes while it is running.
  box.setObjectName(QStringLiteral("DefaultErrorReport"));
  dialog_seam().Run(box);
}

}  // namespace app
