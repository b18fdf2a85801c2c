/*
 * Paints the wizard's pictures with QPainter at run time instead of loading image files. The
 * banner is a vertical gradient with faint grid lines, a rising curve and a stack of coins, all
 * placed as fractions of the requested size. The icon is a 32-pixel ledger drawn at fixed
 * coordinates. Each function owns its painter and pixmap and returns the finished picture.
 */
#include "app/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace app {

QPixmap make_banner(int width, int height) {
  QPixmap banner(width, height);
  QPainter p(&banner);
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient runs from top to bottom, so each row has one colour whatever the width.
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0.0, QColor(0x0B, 0x3D, 0x6E));
  sky.setColorAt(0.65, QColor(0x1B, 0x6F, 0x9C));
  sky.setColorAt(1.0, QColor(0x28, 0xD3, 0x00).darker(140));
  p.fillRect(banner.rect(), sky);

  // A rising account curve over faint grid lines.
  p.setPen(QPen(QColor(255, 255, 255, 28), 1));
  // Lines fall every sixth of the height: with a height of 600 they are drawn at 100, 200, 300,
  // 400 and 500, since 600 is not below the height.
  for (int y = height / 6; y < height; y += height / 6) p.drawLine(0, y, width, y);
  QPainterPath curve;
  curve.moveTo(0, height * 0.78);
  curve.cubicTo(width * 0.35, height * 0.74, width * 0.45, height * 0.52, width * 0.7,
                height * 0.48);
  curve.cubicTo(width * 0.85, height * 0.46, width * 0.95, height * 0.30, width, height * 0.26);
  p.setPen(QPen(QColor(255, 255, 255, 150), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(curve);

  // A stack of coins near the bottom.
  const int cx = width / 2;
  for (int i = 0; i < 5; ++i) {
    // Each coin sits 9 pixels above the one before while being 16 tall, so they overlap and later
    // coins are drawn over earlier ones. With a height of 400 the tops run from 360 down to 324.
    const QRectF coin(cx - 30, height * 0.9 - i * 9, 60, 16);
    p.setPen(QPen(QColor(0x8A, 0x6A, 0x10), 1));
    p.setBrush(QColor(0xE8, 0xC3, 0x4A));
    p.drawEllipse(coin);
  }
  return banner;
}

QIcon make_dossier_icon() {
  QPixmap icon(32, 32);
  // The transparent fill gives the icon a defined background, so the area outside the sheet shows
  // through.
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  // A ledger: a sheet with a folded corner, ruled lines and a green band.
  QPainterPath sheet;
  sheet.moveTo(6, 2);
  sheet.lineTo(21, 2);
  sheet.lineTo(27, 8);
  sheet.lineTo(27, 30);
  sheet.lineTo(6, 30);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x40, 0x50, 0x60), 1));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.setBrush(QColor(0xD8, 0xE0, 0xE8));
  // The fold triangle is drawn over the sheet's cut corner with the same pen and a darker fill.
  p.drawPolygon(QPolygonF({QPointF(21, 2), QPointF(21, 8), QPointF(27, 8)}));
  p.fillRect(QRectF(8, 10, 17, 4), QColor(0x28, 0xA3, 0x00));
  p.setPen(QPen(QColor(0x7A, 0x8A, 0x9A), 1));
  // Draws four ruled lines, at 17, 20, 23 and 26, because 29 is past 27.
  for (int y = 17; y <= 27; y += 3) p.drawLine(QPointF(9, y), QPointF(24, y));
  return QIcon(icon);
}

}  // namespace app
