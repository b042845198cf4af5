/*
 * Paints the program's picture from vector shapes and renders it afresh at each icon size, so no
 * pixmap is a rescaled copy of another; a separate helper centres a window.
 */
#include "ui/windows/program_icon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace tarnwell {

void PaintProgramIcon(QPainter &p, int size) {
  p.setRenderHint(QPainter::Antialiasing);
  // The coordinates below are on a 32-unit grid: at size 48 the factor is 1.5. The scale stays set
  // on the caller's painter.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(24, 64, 128));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  // The page.
  p.setBrush(QColor(255, 255, 255));
  p.drawRect(QRectF(17, 4, 10, 13));
  p.setPen(QPen(QColor(96, 128, 176), 1.2));
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(19, 7.5 + i * 3), QPointF(25, 7.5 + i * 3));
  // The wings below it.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(245, 245, 245));
  QPainterPath wings;
  wings.moveTo(4, 16);
  wings.quadTo(10, 16, 13, 24);
  wings.quadTo(18, 18, 26, 19);
  wings.quadTo(18, 22, 13, 28);
  wings.quadTo(10, 20, 4, 16);
  p.drawPath(wings);
}

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's contents are undefined, so the area outside the rounded square must be cleared
  // first.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  PaintProgramIcon(p, size);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
  return icon;
}

void CentreOnScreen(QWidget *window) {
  const QScreen *screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // move() places the frame's corner, so the frame, title bar included, is what gets centred.
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

}  // namespace tarnwell
