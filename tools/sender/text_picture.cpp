#include "tools/sender/text_picture.h"

#include <algorithm>
#include <cstring>

#include "common/bitmap_font.h"

namespace talvek::tools {

namespace {

// A glyph is 5x7 in a 6x9 cell: one column and two rows of spacing.
constexpr int CELL_W = 6;
constexpr int CELL_H = 9;

// What the panes type, line after line; each line starts at another word
// and indents by its own amount, so no two neighbouring lines look alike.
constexpr const char* CODE[] = {
    "for (int y = 0; y < height; ++y) {", "const uint8_t* row = bgra + y * stride;",
    "if (frame_id > last_id) return Outcome::Stale;", "std::lock_guard lock(fragments_mutex);",
    "sum += (a[x] - b[x]) * (a[x] - b[x]);", "// 1400-byte slots, one datagram each",
    "PSNR = 10 * log10(255 * 255 / mse);", "renderer = SDL_CreateRenderer(window, -1, 0);",
    "while (pending > 0 && budget--) read_one();", "$ ./player --port 5002 --width 1920",
    "[VideoReceiver] Dropped frame 1234: 17/20", "return width * height * 4 + HEADER_SIZE;",
    "x = (x * 1103515245 + 12345) & 0x7FFFFFFF;", "ssim = ((2*mu*nu + c1) * (2*cov + c2));",
};
constexpr int CODE_LINES = static_cast<int>(sizeof CODE / sizeof CODE[0]);

struct Colour {
    uint8_t b, g, r;
};
constexpr Colour WHITE = {255, 255, 255};
constexpr Colour BLACK = {0, 0, 0};
constexpr Colour PANEL = {40, 30, 30};        // a dark editor theme
constexpr Colour PANEL_TEXT = {210, 225, 230};
constexpr Colour KEYWORD = {90, 200, 250};    // a warm accent on the dark panel
constexpr Colour BORDER = {110, 110, 110};

class Canvas {
public:
    Canvas(uint8_t* bgra_, int width_, int height_) : bgra(bgra_), width(width_), height(height_) {}

    void put(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = bgra + (static_cast<size_t>(y) * static_cast<size_t>(width) +
                             static_cast<size_t>(x)) * 4;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = 255;
    }
    void fill(int x0, int y0, int x1, int y1, Colour c) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) put(x, y, c);
        }
    }
    void glyph(int x, int y, char ch, Colour c) {
        const uint8_t* rows = glyph_rows(ch);
        if (!rows) return;
        for (int gy = 0; gy < 7; ++gy) {
            for (int gx = 0; gx < 5; ++gx) {
                if (rows[gy] & (0x10 >> gx)) put(x + gx, y + gy, c);
            }
        }
    }

    // Lines of code filling [x0, x1) x [y0, y1), clipped at the right
    // edge; `first` picks the line the pane starts with.
    void text(int x0, int y0, int x1, int y1, int first, Colour c, Colour accent) {
        const int columns = (x1 - x0 - 4) / CELL_W;
        for (int line = 0; y0 + 2 + (line + 1) * CELL_H <= y1; ++line) {
            const int n = first + line;
            const char* src = CODE[n % CODE_LINES];
            const int indent = (n * 7) % 5 * 2;  // 0 to 8 cells, as nested blocks
            const int length = static_cast<int>(std::strlen(src));
            // A long line goes on with the next one's text, as a wrapped
            // editor line does, so the pane is dense to its edge; that text
            // repeats within its own length, never reading past its end.
            const char* next = CODE[(n + 1) % CODE_LINES];
            const int next_length = std::max(1, static_cast<int>(std::strlen(next)));
            for (int col = indent; col < columns; ++col) {
                const int k = col - indent;
                const char ch = k < length ? src[k]
                                : k == length ? ' '
                                              : next[(k - length - 1) % next_length];
                // Every fifth line shows its first word in the accent colour.
                const bool accented = n % 5 == 0 && k < 8;
                glyph(x0 + 2 + col * CELL_W, y0 + 2 + line * CELL_H, ch, accented ? accent : c);
            }
        }
    }

    uint8_t* bgra;
    int width;
    int height;
};

}  // namespace

void draw_text_picture(uint8_t* bgra, int width, int height) {
    if (width <= 0 || height <= 0) return;
    Canvas canvas(bgra, width, height);
    const int split_x = width * 5 / 8;   // light pane | dark pane
    const int split_y = height * 3 / 4;  // panes | detail strip
    canvas.fill(0, 0, width, height, WHITE);
    canvas.text(0, 0, split_x, split_y, 0, BLACK, BLACK);
    canvas.fill(split_x, 0, width, height, PANEL);
    canvas.text(split_x, 0, width, split_y, 3, PANEL_TEXT, KEYWORD);

    // The strip under the light pane: four blocks of 1-px detail.
    const int block = split_x / 4;
    for (int y = split_y; y < height; ++y) {
        for (int x = 0; x < split_x; ++x) {
            const int kind = std::min(3, x / std::max(1, block));
            bool dark = false;
            switch (kind) {
            case 0: dark = ((x + y) & 1) != 0; break;            // checkerboard
            case 1: dark = (y & 1) != 0; break;                  // 1-px rows
            case 2: dark = (x & 1) != 0; break;                  // 1-px columns
            default: dark = (x % 8 == 0) || (y % 8 == 0); break;  // a 1-px grid
            }
            canvas.put(x, y, dark ? BLACK : WHITE);
        }
    }
    canvas.text(split_x, split_y, width, height, 9, PANEL_TEXT, KEYWORD);

    // Pane borders, 1 px, as a terminal multiplexer draws them.
    canvas.fill(split_x, 0, split_x + 1, height, BORDER);
    canvas.fill(0, split_y, width, split_y + 1, BORDER);
    for (int i = 1; i < 4; ++i) canvas.fill(block * i, split_y, block * i + 1, height, BORDER);
}

std::vector<uint8_t> make_text_picture(int width, int height) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    draw_text_picture(frame.data(), width, height);
    return frame;
}

}  // namespace talvek::tools
