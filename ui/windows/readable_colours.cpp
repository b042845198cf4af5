#include "ui/windows/readable_colours.h"

#include <algorithm>
#include <cmath>

namespace tarnwell {

namespace {

double Luminance(const QColor &c) {
  auto channel = [](int value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Steps the HSL lightness of colour towards black or white until it reaches
// the contrast against fixed; the end of the scale when nothing short of it
// does. A little above the limit, so that rounding never lands below it.
QColor ShadeUntilReadable(const QColor &colour, const QColor &fixed, bool darker) {
  const double wanted = kReadableContrast + 0.05;
  if (ContrastRatio(colour, fixed) >= wanted) return colour;
  const QColor hsl = colour.toHsl();
  int lightness = hsl.lightness();
  while (darker ? lightness > 0 : lightness < 255) {
    lightness += darker ? -1 : 1;
    const QColor shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
    if (ContrastRatio(shade, fixed) >= wanted) return shade;
  }
  return darker ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

}  // namespace

double ContrastRatio(const QColor &a, const QColor &b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor &colour, const QColor &background) {
  // Black and white text meet on a background of luminance 0.179: above it
  // dark text reads better, below it light text.
  return ShadeUntilReadable(colour, background, Luminance(background) > 0.179);
}

QColor BackgroundFor(const QColor &text, const QColor &accent) {
  return ShadeUntilReadable(accent, text, Luminance(text) > 0.179);
}

}  // namespace tarnwell
