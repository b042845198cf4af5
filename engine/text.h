// Text helpers shared by the run and the profile store: letter case (of
// ASCII letters for names that are compared with the server's, of Latin-1
// letters for profile names), the listing order, and cuts that never split
// a UTF-8 character.
#pragma once

#include <cstddef>
#include <string>

namespace tarnwell {

char AsciiLower(char c);
std::string AsciiLowerCase(std::string text);
std::string AsciiUpperCase(std::string text);
// Lower case of the letters of the Latin-1 range: the ASCII letters and the
// accented capitals U+00C0..U+00DE written in UTF-8; other bytes stay as they
// are. Profile names are told apart with it; names compared with the
// server's use AsciiLowerCase.
std::string Latin1LowerCase(const std::string &text);

// Listing order: without regard to ASCII letter case, ties in byte order.
bool ListingLess(const std::string &a, const std::string &b);

// The text cut to at most width bytes, never inside a UTF-8 character.
std::string CutUtf8(std::string text, std::size_t width);

// Well-formed UTF-8: no stray or overlong sequence, no surrogate, nothing
// beyond U+10FFFF.
bool ValidUtf8(const std::string &text);

}  // namespace tarnwell
