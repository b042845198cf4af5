// Colours that stay readable on the desktop's palette, light or dark: the
// contrast ratio of WCAG 2 and the nearest readable shade of a colour.
#pragma once

#include <QColor>

namespace tarnwell {

// The smallest contrast normal text needs (WCAG 2, level AA).
inline constexpr double kReadableContrast = 4.5;

// (L1 + 0.05) / (L2 + 0.05) of the relative luminances, lighter first: 1 to 21.
double ContrastRatio(const QColor &a, const QColor &b);

// colour itself when it reaches kReadableContrast against background;
// otherwise the same hue made darker (on a light background) or lighter (on
// a dark one) just far enough.
QColor ReadableOn(const QColor &colour, const QColor &background);

// A background for text of the given colour, from the platform's accent:
// the accent itself when the text is readable on it, else a deeper shade.
QColor BackgroundFor(const QColor &text, const QColor &accent);

}  // namespace tarnwell
