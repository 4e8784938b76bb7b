#pragma once
// The sender's static fine-detail picture: a terminal or code editor as a
// screen share shows it, the hardest case for a scaled window. At any size:
//
//   +----------------------------+---------------+
//   | black text on white        | light text on |
//   | (5x7 glyphs, 6x9 cells)    | a dark panel  |
//   |                            |               |
//   +------+------+------+-------+---------------+
//   | 1-px | rows | cols | grid  | text again    |
//   | check| 1/1  | 1/1  | 1-px  |               |
//   +------+------+------+-------+---------------+
//
// Pane borders are 1-px lines. The picture depends on its size only, so
// every frame of a stream is the same, as on a paused screen.

#include <cstdint>
#include <vector>

namespace talvek::tools {

void draw_text_picture(uint8_t* bgra, int width, int height);
std::vector<uint8_t> make_text_picture(int width, int height);

}  // namespace talvek::tools
