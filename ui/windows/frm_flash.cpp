/*
 * Draws the borderless start-up window with painter calls. The constructor fixes the size and
 * centres the window; paintEvent then paints from back to front at each repaint, so later shapes
 * cover earlier ones. The parts of the drawing are placed relative to the picture rectangle, so
 * moving that rectangle moves them together.
 */
#include "ui/windows/frm_flash.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/windows/program_icon.h"

namespace tarnwell {

namespace {
constexpr int kClientWidth = 337, kClientHeight = 193;
constexpr int kPictureWidth = 319, kPictureHeight = 178;
}  // namespace

// The flags give a window without a frame that stays above the others; paintEvent draws the edge
// itself.
TFrmFlash::TFrmFlash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FrmFlash");
  setFixedSize(kClientWidth, kClientHeight);
  CentreOnScreen(this);
}

void TFrmFlash::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), palette().color(QPalette::Window));

  // The framed picture, centred in the client area.
  const QRectF picture((kClientWidth - kPictureWidth) / 2.0, (kClientHeight - kPictureHeight) / 2.0, kPictureWidth,
                       kPictureHeight);
  QLinearGradient sky(picture.topLeft(), picture.bottomLeft());
  sky.setColorAt(0.0, QColor(24, 64, 128));
  sky.setColorAt(1.0, QColor(96, 160, 208));
  p.fillRect(picture, sky);

  // A sea line, and a tern rising over it towards the page it carries.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 52, 96));
  QPainterPath sea;
  sea.moveTo(picture.left(), picture.bottom() - 34);
  sea.cubicTo(picture.left() + 90, picture.bottom() - 48, picture.left() + 200, picture.bottom() - 22, picture.right(),
              picture.bottom() - 40);
  // The wave is closed along the picture's lower corners, so the brush fills everything below it.
  sea.lineTo(picture.bottomRight());
  sea.lineTo(picture.bottomLeft());
  sea.closeSubpath();
  p.drawPath(sea);

  const QPointF body(picture.left() + 78, picture.top() + 70);
  // Each point is an offset from body, so changing body moves the whole bird without altering its
  // shape.
  QPainterPath bird;
  bird.moveTo(body);
  bird.quadTo(body + QPointF(-30, -34), body + QPointF(-58, -22));
  bird.quadTo(body + QPointF(-28, -14), body + QPointF(-4, 6));
  bird.quadTo(body + QPointF(30, -38), body + QPointF(64, -40));
  bird.quadTo(body + QPointF(28, -10), body + QPointF(6, 10));
  bird.closeSubpath();
  p.setBrush(QColor(245, 245, 245));
  p.drawPath(bird);

  // The page: a small sheet with lines of text.
  const QRectF page(picture.left() + 150, picture.top() + 22, 34, 44);
  p.setBrush(QColor(255, 255, 255));
  p.drawRect(page);
  p.setPen(QPen(QColor(96, 128, 176), 2));
  // The lines lie 9, 16, 23, 30 and 37 below the top of the page, inside its height of 44.
  for (int i = 0; i < 5; ++i)
    p.drawLine(QPointF(page.left() + 6, page.top() + 9 + i * 7), QPointF(page.right() - 6, page.top() + 9 + i * 7));

  // The name and what it does.
  p.setPen(QColor(255, 255, 255));
  QFont title = font();
  title.setBold(true);
  title.setPixelSize(34);
  p.setFont(title);
  p.drawText(QRectF(picture.left(), picture.top() + 78, picture.width() - 16, 44), Qt::AlignRight | Qt::AlignVCenter,
             "Tarnwell");
  QFont tagline = font();
  tagline.setPixelSize(13);
  p.setFont(tagline);
  p.drawText(QRectF(picture.left(), picture.top() + 118, picture.width() - 16, 20), Qt::AlignRight | Qt::AlignVCenter,
             "publishes your web site by FTP");

  // The frame.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(palette().color(QPalette::Dark), 2));
  // A pen 2 wide, centred 1 outside the picture, ends at the picture's edge without covering it.
  p.drawRect(picture.adjusted(-1, -1, 1, 1));
  p.setPen(QPen(palette().color(QPalette::Shadow), 1));
  // The half-pixel inset keeps the 1 wide outline wholly inside the widget.
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace tarnwell
