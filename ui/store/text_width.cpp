/*
 * Cuts texts to byte widths and reads 16-bit integers, reporting bad input through the result.
 */
#include "ui/store/text_width.h"

namespace tarnwell {

std::string CutToWidth(const std::string &text, std::size_t width) { return CutUtf8(text, width); }

std::string CutPatternList(const std::string &patterns, std::size_t width) {
  if (patterns.size() <= width) return patterns;
  // The separator may stand at index width itself: "a;bb;c" cut to 4 finds it at index 4 and keeps
  // "a;bb". A first pattern longer than width leaves an empty list.
  const std::size_t separator = patterns.rfind(';', width);
  return separator == std::string::npos ? std::string() : patterns.substr(0, separator);
}

IntegerText ParseInt16(const std::string &text, int16_t &value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return IntegerText::NotAnInteger;
  long long magnitude = 0;
  bool huge = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return IntegerText::NotAnInteger;
    if (!huge) magnitude = magnitude * 10 + (text[i] - '0');
    // The loop still runs to the end, so that a later non-digit gives NotAnInteger.
    if (magnitude > 1000000) huge = true;  // stays out of range, never overflows
  }
  const long long v = negative ? -magnitude : magnitude;
  if (huge || v < INT16_MIN || v > INT16_MAX) return IntegerText::OutOfRange;
  value = static_cast<int16_t>(v);
  return IntegerText::Valid;
}

}  // namespace tarnwell
