// Draws the program's icon for the desktop: a scalable SVG and a PNG for each
// size of the icon theme, all from the picture the windows use.
//
// Usage: tarnwell_icon_renderer OUTPUT_DIR
//   writes OUTPUT_DIR/scalable/apps/tarnwell.svg and OUTPUT_DIR/NxN/apps/tarnwell.png,
//   the layout of the hicolor icon theme
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

#include "ui/windows/program_icon.h"

namespace {

constexpr int kThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

bool WritePng(const QString &dir, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    tarnwell::PaintProgramIcon(painter, size);
  }
  const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
  return QDir().mkpath(folder) && image.save(folder + "/tarnwell.png", "PNG");
}

bool WriteSvg(const QString &dir) {
  const QString folder = dir + "/scalable/apps";
  if (!QDir().mkpath(folder)) return false;
  QSvgGenerator svg;
  svg.setFileName(folder + "/tarnwell.svg");
  svg.setSize(QSize(32, 32));
  svg.setViewBox(QRect(0, 0, 32, 32));
  svg.setTitle("Tarnwell");
  svg.setDescription("A page rising on a tern's wings");
  QPainter painter;
  if (!painter.begin(&svg)) return false;
  tarnwell::PaintProgramIcon(painter, 32);
  return painter.end();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  // No window is shown: the drawing needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  bool ok = WriteSvg(dir);
  for (int size : kThemeSizes) ok = WritePng(dir, size) && ok;
  if (!ok) std::fprintf(stderr, "%s: cannot write the icons into %s\n", argv[0], argv[1]);
  return ok ? 0 : 1;
}
