#pragma once
// A small 5 x 7 pixel font for the window's status strip: digits, lower-case
// letters (capitals are drawn as lower case) and the punctuation status text
// needs. Each glyph takes a 6 x 9 pixel cell.
#include <cstdint>

namespace glFont {

constexpr int cellWidth = 6;
constexpr int cellHeight = 9;

// Seven rows of five bits, the leftmost pixel in bit 4; unknown characters
// give the question mark's rows.
const uint8_t* glyph(char c);

// Draws `text` with its top-left corner at (x, y) into a picture of 32-bit
// pixels `stride` pixels wide, in `colour`, stopping at column `limit`.
// Returns the column after the last character drawn.
int draw(uint32_t* pixels, int stride, int x, int y, const char* text, uint32_t colour, int limit);

}  // namespace glFont
