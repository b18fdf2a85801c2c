/*
 * Creates or adjusts widgets the same way for every form. Each created widget gets the given
 * parent, which owns it through Qt's object tree.
 */
#include "app/form_widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace app {

QLabel* plain_label(const QString& text, QWidget* parent, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  if (name) label->setObjectName(QLatin1String(name));
  return label;
}

QFont bold_font(QFont font, qreal scale) {
  font.setBold(true);
  // The size changes only when a scale is given: 1.5 turns a 10-point font into 15 points.
  if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
  return font;
}

void paint_white(QWidget* widget) {
  widget->setAutoFillBackground(true);
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, Qt::white);
  widget->setPalette(p);
}

QFrame* horizontal_rule(QWidget* parent) {
  auto* r = new QFrame(parent);
  r->setFrameShape(QFrame::HLine);
  r->setFrameShadow(QFrame::Sunken);
  return r;
}

}  // namespace app
