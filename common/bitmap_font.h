#pragma once
// A 5x7 font in the manner of character LCDs, for text drawn without a font
// library: the sender's text picture and player's statistics panel. Upper
// case, digits and common punctuation; lower case is drawn as upper case.

#include <cstdint>

namespace talvek {

inline constexpr int GLYPH_WIDTH = 5;
inline constexpr int GLYPH_HEIGHT = 7;

// The seven rows of `c`, top first, one byte a row with bit 4 the leftmost
// pixel; null for a space and anything the font lacks, which stay blank.
const uint8_t* glyph_rows(char c);

}  // namespace talvek
