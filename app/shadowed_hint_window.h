// TShadowedHintWindow: the program's tooltip window, which casts a drop shadow. Installed
// once at start-up, it shows the hint of every widget in place of the default tooltip.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QApplication;

namespace app {

class TShadowedHintWindow : public QWidget {
  Q_OBJECT

 public:
  TShadowedHintWindow();

  // Shows text with its top-left corner near global position at.
  void ShowHint(const QString& text, const QPoint& at);
  QString Text() const { return text_; }

  static constexpr int kShadow = 4;  // width of the shadow below and to the right

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QTimer hide_timer_;
};

// Makes the shadowed hint window the application's hint window; call once, before any form.
void install_shadowed_hints(QApplication& application);

// The application's hint window, once installed (for tests).
TShadowedHintWindow* application_hint_window();

}  // namespace app
