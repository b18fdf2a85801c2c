// Small pieces the program's forms are built from: one-line plain labels, bold fonts, white
// bands and horizontal rules.
#pragma once

#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace app {

// A one-line label showing `text` as it is (no markup), named `name` when given.
QLabel* plain_label(const QString& text, QWidget* parent, const char* name = nullptr);
QFont bold_font(QFont font, qreal scale = 1.0);
// The widget paints its background white.
void paint_white(QWidget* widget);
// A sunken horizontal line.
QFrame* horizontal_rule(QWidget* parent);

}  // namespace app
