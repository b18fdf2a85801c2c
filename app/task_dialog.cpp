/*
 * Builds a Qt dialog laid out like a desktop task dialog from TaskDialogSettings: a white area
 * with the icon, an enlarged blue instruction, the content and optional collapsible details; a
 * rule; a button row with the details control and either OK or Yes/No; and an optional footer with
 * its own icon. Every button ends the dialog with done() and its id (kIdOk, kIdYes or kIdNo), so
 * that id is the run result. Button(id) returns the button for an id, and reject lets Escape end
 * only an OK dialog.
 */
#include "app/task_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace app {

namespace {

// The control's captions while the details are hidden and while they are shown.
const char* const kExpandText = "Détails";
const char* const kCollapseText = "Réduire";

// Line breaks as Windows texts write them ("\r\n", and the odd lone "\r") become Qt's.
QString display_text(QString text) {
  // "\r\n" must be replaced first: replacing lone "\r" first would turn each "\r\n" into two line
  // breaks. For example, "a\r\nb\rc" becomes "a\nb\nc".
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QStyle::StandardPixmap footer_pixmap(FooterIcon icon) {
  switch (icon) {
    case FooterIcon::kWarning:
      return QStyle::SP_MessageBoxWarning;
    case FooterIcon::kQuestion:
      return QStyle::SP_MessageBoxQuestion;
    case FooterIcon::kError:
      return QStyle::SP_MessageBoxCritical;
    case FooterIcon::kShield:
      return QStyle::SP_VistaShield;
    case FooterIcon::kInformation:
    case FooterIcon::kNone:
      // kInformation and kNone share the information pixmap; the constructor adds no footer icon
      // at all for kNone.
      break;
  }
  return QStyle::SP_MessageBoxInformation;
}

QLabel* text_label(const QString& text, QWidget* parent, const char* name) {
  auto* label = new QLabel(display_text(text), parent);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(true);
  // Plain text, so characters such as "<" in a message show as typed instead of being read as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

TaskDialog::TaskDialog(const TaskDialogSettings& settings, QWidget* owner)
    : QDialog(owner), settings_(settings) {
  setObjectName(QStringLiteral("TaskDialog"));
  setWindowTitle(settings.title);
  // Only an OK dialog gets a title-bar close button; a Yes/No question can be left only by
  // answering it, matching reject.
  setWindowFlags(
      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
      (settings.buttons == TaskButtons::kOk ? Qt::WindowCloseButtonHint : Qt::WindowType(0)));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The white main area: icon on the left, instruction and texts on the right.
  auto* main = new QWidget(this);
  main->setObjectName(QStringLiteral("mainArea"));
  main->setAutoFillBackground(true);
  QPalette white = main->palette();
  white.setColor(QPalette::Window, Qt::white);
  main->setPalette(white);
  auto* row = new QHBoxLayout(main);
  row->setContentsMargins(12, 12, 16, 14);
  row->setSpacing(12);
  auto* icon = new QLabel(main);
  icon->setObjectName(QStringLiteral("icon"));
  // kError gives the critical icon; every other TaskIcon value gives the question icon.
  icon->setPixmap(style()
                      ->standardIcon(settings.icon == TaskIcon::kError
                                         ? QStyle::SP_MessageBoxCritical
                                         : QStyle::SP_MessageBoxQuestion)
                      .pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(10);
  auto* instruction = text_label(settings.instruction, main, "instruction");
  QFont big = instruction->font();
  // Makes the instruction one and a half times the base point size.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  instruction->setFont(big);
  QPalette blue = instruction->palette();
  blue.setColor(QPalette::WindowText, QColor(0x00, 0x33, 0x99));
  instruction->setPalette(blue);
  texts->addWidget(instruction);
  // Empty texts add no label; with no expanded text, expanded_label_ stays null and SetExpanded
  // does nothing.
  if (!settings.content.isEmpty()) texts->addWidget(text_label(settings.content, main, "content"));
  if (!settings.expanded_text.isEmpty()) {
    expanded_label_ = text_label(settings.expanded_text, main, "expandedText");
    texts->addWidget(expanded_label_);
  }
  texts->addStretch(1);
  row->addLayout(texts, 1);
  outer->addWidget(main, 1);

  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  outer->addWidget(rule);

  // The button row: the details control on the left, the common buttons on the right.
  button_row_ = new QWidget(this);
  auto* buttons = new QHBoxLayout(button_row_);
  buttons->setContentsMargins(12, 8, 12, 8);
  // The details control exists only when there are details to show.
  if (expanded_label_) {
    expand_control_ = new QPushButton(button_row_);
    expand_control_->setObjectName(QStringLiteral("expandControl"));
    expand_control_->setAutoDefault(false);
    connect(expand_control_, &QPushButton::clicked, this, [this] { SetExpanded(!expanded_); });
    buttons->addWidget(expand_control_);
  }
  buttons->addStretch(1);
  if (settings.buttons == TaskButtons::kOk) {
    ok_ = AddButton(QStringLiteral("OK"), kIdOk);
  } else {
    yes_ = AddButton(QStringLiteral("&Oui"), kIdYes);
    no_ = AddButton(QStringLiteral("&Non"), kIdNo);
  }
  (ok_ ? ok_ : yes_)->setDefault(true);
  outer->addWidget(button_row_);

  if (!settings.footer.isEmpty()) {
    auto* footer = new QWidget(this);
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(12, 6, 12, 8);
    if (settings.footer_icon != FooterIcon::kNone) {
      auto* footer_icon = new QLabel(footer);
      footer_icon->setPixmap(
          style()->standardIcon(footer_pixmap(settings.footer_icon)).pixmap(16, 16));
      line->addWidget(footer_icon, 0, Qt::AlignTop);
    }
    line->addWidget(text_label(settings.footer, footer, "footer"), 1);
    outer->addWidget(footer);
  }

  // Sets the control's first caption and the details' visibility; it runs after the control exists
  // and before the dialog is shown, so no resize is needed yet.
  SetExpanded(settings.expanded_by_default);
  setMinimumWidth(470);
  setMaximumWidth(600);
}

QPushButton* TaskDialog::AddButton(const QString& caption, int result) {
  auto* button = new QPushButton(caption, button_row_);
  button->setMinimumWidth(75);
  // done(result) makes the run of the dialog return that button's id.
  connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
  button_row_->layout()->addWidget(button);
  return button;
}

void TaskDialog::SetExpanded(bool expanded) {
  // Without details both the flag and the captions stay as they are.
  if (!expanded_label_) return;
  expanded_ = expanded;
  expanded_label_->setVisible(expanded);
  expand_control_->setText(QString::fromUtf8(expanded ? kCollapseText : kExpandText));
  // Only a visible dialog is resized, so it grows or shrinks to fit the shown or hidden details.
  if (isVisible()) adjustSize();
}

// Returns null for a button the dialog lacks, for example Button(kIdYes) on an OK dialog.
QPushButton* TaskDialog::Button(int result) const {
  switch (result) {
    case kIdOk:
      return ok_;
    case kIdYes:
      return yes_;
    case kIdNo:
      return no_;
    default:
      return nullptr;
  }
}

void TaskDialog::reject() {
  // Escape closes a message with OK as if OK was pressed; a Yes/No question needs an answer.
  if (ok_) done(kIdOk);
}

}  // namespace app
