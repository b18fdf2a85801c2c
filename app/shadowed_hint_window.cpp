/*
 * Replaces the default tooltips with a shadowed window. HintFilter, installed once on the
 * application, sees every event of every object: a ToolTip event of a widget with a non-empty hint
 * is consumed and shown in a single hint window, created on first use, while leaving, clicks,
 * keys, wheel and deactivation hide it. The window also hides itself ten seconds after each
 * ShowHint. install_shadowed_hints parents the filter to the application, and
 * application_hint_window hands out the window only once one has been created.
 */
#include "app/shadowed_hint_window.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>

namespace app {

namespace {

constexpr int kPadding = 4;
constexpr int kShowMilliseconds = 10000;

// Sees every help request of every widget and answers it with the shadowed hint window.
class HintFilter : public QObject {
 public:
  explicit HintFilter(QObject* parent) : QObject(parent) {}
  // The hint window has no parent, so the filter owns it; the QPointer reads null if the window
  // was already destroyed, and deleting null does nothing.
  ~HintFilter() override { delete window_.data(); }
  HintFilter(const HintFilter&) = delete;
  HintFilter& operator=(const HintFilter&) = delete;

  TShadowedHintWindow& window() {
    if (!window_) window_ = new TShadowedHintWindow;
    return *window_;
  }
  TShadowedHintWindow* existing() const { return window_.data(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ToolTip: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Non-widgets and the hint window itself get no hint.
        if (!widget || widget == window_) break;
        const QString text = widget->toolTip();
        auto* help = static_cast<QHelpEvent*>(event);
        if (text.isEmpty()) {
          if (window_) window_->hide();
          // An empty hint also hides a hint that is still showing.
          break;  // let the widget answer itself (item views have per-item hints)
        }
        // Places the window a little right of and below the cursor; returning true consumes the
        // event, so the default tooltip never appears.
        window().ShowHint(text, help->globalPos() + QPoint(2, 20));
        return true;
      }
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
      case QEvent::WindowDeactivate:
        // Any of these events on any other object hides the hint; events sent to the hint window
        // itself are ignored.
        if (window_ && watched != window_) window_->hide();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<TShadowedHintWindow> window_;
};

// Guards against a second install; it reads null again once the application destroys the filter.
QPointer<HintFilter> installed_filter;

}  // namespace

TShadowedHintWindow::TShadowedHintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint) {
  setObjectName(QStringLiteral("TShadowedHintWindow"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide_timer_.setSingleShot(true);
  connect(&hide_timer_, &QTimer::timeout, this, &QWidget::hide);
}

void TShadowedHintWindow::ShowHint(const QString& text, const QPoint& at) {
  text_ = text;
  // Text size plus padding: for text 100×14 the box is 110×22 and, with kShadow 4, the window
  // 114×26.
  const QSize box = fontMetrics().size(0, text) + QSize(2 * kPadding + 2, 2 * kPadding);
  resize(box + QSize(kShadow, kShadow));
  QPoint pos = at;
  if (const QScreen* screen = QGuiApplication::screenAt(at)) {
    const QRect area = screen->availableGeometry();
    // Clamps so the whole window, shadow included, stays inside the screen's available area; when
    // no screen holds the point, the position is left as given.
    pos.setX(qMax(area.left(), qMin(pos.x(), area.right() - width())));
    pos.setY(qMax(area.top(), qMin(pos.y(), area.bottom() - height())));
  }
  move(pos);
  update();
  show();
  raise();
  // Restarting the timer gives every new hint its full ten seconds.
  hide_timer_.start(kShowMilliseconds);
}

void TShadowedHintWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box(0, 0, width() - kShadow, height() - kShadow);
  // The shadow: fading layers offset to the bottom right.
  for (int i = kShadow; i >= 1; --i) {
    // Offsets 4 down to 1 get alpha 22, 32, 42, 52; the nearer, darker layers are painted over the
    // farther ones, so the shadow fades outward.
    painter.fillRect(box.translated(i, i), QColor(0, 0, 0, 22 + 10 * (kShadow - i)));
  }
  painter.fillRect(box, palette().color(QPalette::ToolTipBase));
  painter.setPen(palette().color(QPalette::ToolTipText).darker(150));
  // Shrunk by one pixel so that the one-pixel border falls inside the box and not on the shadow.
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::ToolTipText));
  // The text starts one pixel further in on the left, the reason for the extra 2 pixels of width
  // in ShowHint.
  painter.drawText(box.adjusted(kPadding + 1, kPadding, -kPadding, -kPadding), 0, text_);
}

void install_shadowed_hints(QApplication& application) {
  if (installed_filter) return;
  installed_filter = new HintFilter(&application);
  application.installEventFilter(installed_filter);
}

TShadowedHintWindow* application_hint_window() {
  return installed_filter ? installed_filter->existing() : nullptr;
}

}  // namespace app
