/*
 * Turns one refresh's StatsPanelInput into upper-case text lines, then turns those lines into
 * screen rectangles that SDL fills. The text is built by formatting each reading, with a dash or a
 * phrase wherever the input holds a negative "not given" value. The layout scales the font's cell
 * sizes by a DPI-derived factor, clips lines and columns to the window, and splits every glyph row
 * into runs of set bits. Only render_stats_panel touches the renderer: a translucent box, then all
 * text rectangles in one call.
 */
#include "player/stats_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "common/bitmap_font.h"
#include "common/log.h"

namespace talvek::client {

namespace {

std::string format(const char* pattern, ...) TALVEK_PRINTF(1, 2);
std::string format(const char* pattern, ...) {
    // vsnprintf cuts anything past 127 characters and still terminates the text, so a long name is
    // shortened instead of overrunning the buffer.
    char text[128];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// A negative value means no samples and prints "-"; 2.36 prints "2.4 MS".
std::string milliseconds(double ms) { return ms < 0 ? "-" : format("%.1f MS", ms); }

// The cast makes the argument match %llu even where uint64_t is unsigned long.
std::string unsigned_count(uint64_t n) { return format("%llu", static_cast<unsigned long long>(n)); }

}  // namespace

std::vector<std::string> stats_panel_lines(const StatsPanelInput& in) {
    std::vector<std::string> lines;
    lines.push_back(format("%s %dX%d  WINDOW %dX%d", in.codec.c_str(), in.stream_width,
                           in.stream_height, in.window_width, in.window_height));
    // Pictures are shrunk to the window by the decoder's area filter, then
    // copied 1:1 with no filter, or stretched by the renderer's linear one.
    const bool converted = in.picture_width > 0 && in.picture_width < in.stream_width;
    const bool one_to_one =
        in.picture_width == in.window_width && in.picture_height == in.window_height;
    // A stream of 1920x1080, a picture of 1280x720 and a window of 1280x720 give "AREA DOWN, 1:1";
    // the same picture in a 1300x731 window gives "AREA DOWN, LINEAR".
    const char* filter = converted ? (one_to_one ? "AREA DOWN, 1:1" : "AREA DOWN, LINEAR")
                                   : (one_to_one ? "1:1" : "LINEAR");
    lines.push_back(format("PICTURE %dX%d  %s  ZOOM %.2fX", in.picture_width, in.picture_height,
                           filter, static_cast<double>(in.zoom)));
    lines.push_back(in.renderer.empty()
                        ? std::string("RENDERER -")
                        : format("RENDERER %s (%s)", in.renderer.c_str(),
                                 in.accelerated ? "ACCELERATED" : "SOFTWARE"));
    if (!in.replaced_emulated_gpu.empty()) {
        // Only the device's own name; the rest of a driver's string (versions,
        // vector widths) would outrun the panel.
        const std::string gpu = in.replaced_emulated_gpu.substr(0, in.replaced_emulated_gpu.find(' '));
        lines.push_back("IN PLACE OF EMULATED GPU " + gpu);
    }
    lines.push_back(format("FRAMES/S IN %.1f  DECODED %.1f  SHOWN %.1f", in.rates.received,
                           in.rates.decoded, in.rates.shown));
    const auto& t = in.totals;
    // LOST is the sum of the three causes listed after it.
    lines.push_back(format("LOST %llu: LATE %llu  OVERTAKEN %llu  EVICTED %llu",
                           static_cast<unsigned long long>(t.frames_timed_out + t.frames_overtaken +
                                                           t.frames_evicted),
                           static_cast<unsigned long long>(t.frames_timed_out),
                           static_cast<unsigned long long>(t.frames_overtaken),
                           static_cast<unsigned long long>(t.frames_evicted)));
    lines.push_back("DECODER ERRORS " + unsigned_count(t.decoder_errors) + "  KEYFRAME REQUESTS " +
                    unsigned_count(t.keyframe_requests));
    // Milliseconds are shown as seconds with one decimal: 1500 prints "1.5 S AGO".
    lines.push_back(in.ms_since_picture < 0
                        ? std::string("LAST NEW PICTURE: NONE YET")
                        : format("LAST NEW PICTURE %.1f S AGO", static_cast<double>(in.ms_since_picture) / 1000.0));
    lines.push_back("DECODE " + milliseconds(in.decode_ms) + "  DRAW " + milliseconds(in.draw_ms) +
                    "  (MEDIANS)");
    lines.push_back("FIRST DATAGRAM TO SCREEN " + milliseconds(in.latency_ms));
    lines.push_back(format("NETWORK %.0f DATAGRAMS/S  %.0f KBIT/S", in.rates.datagrams,
                           in.rates.kilobits));
    lines.push_back(in.kernel_drops < 0
                        ? std::string("SOCKET DROPS: NOT REPORTED HERE")
                        : "SOCKET DROPS " + unsigned_count(static_cast<uint64_t>(in.kernel_drops)));
    // Streams without audio get no audio lines; with audio, there is one line when no device
    // opened and two lines otherwise.
    if (in.has_audio) {
        if (!in.audio_open) {
            lines.push_back("AUDIO: NO DEVICE");
        } else {
            lines.push_back(format("AUDIO QUEUE %d MS  CONCEALED %llu", in.audio_queue_ms,
                                   static_cast<unsigned long long>(in.audio_concealed)));
            lines.push_back("AUDIO DELAY BOUND: DROPPED " + unsigned_count(in.audio_trimmed) +
                            "  SPED UP " + unsigned_count(in.audio_stretched));
        }
    }
    return lines;
}

int stats_panel_scale(float display_dpi) {
    // Written as a negated comparison so that NaN, zero and negative values all fall back to 1.
    if (!(display_dpi > 0)) return 1;  // the display would not say
    // 144 DPI gives 1.5, which lround makes 2; 120 DPI gives 1; 30 DPI rounds to 0 and max raises
    // it to 1.
    return std::max(1, static_cast<int>(std::lround(display_dpi / 96.0f)));
}

StatsPanelLayout stats_panel_layout(const std::vector<std::string>& lines, int scale,
                                    int window_width, int window_height) {
    StatsPanelLayout layout;
    // All sizes below are in screen pixels; at scale 2 the margin is 16, the padding 8 and each
    // cell 12 by 18.
    const int margin = STATS_MARGIN * scale;
    const int padding = STATS_PADDING * scale;
    const int cell_w = STATS_CELL_W * scale;
    const int cell_h = STATS_CELL_H * scale;
    const int text_x = margin + padding;
    const int text_y = margin + padding;
    const int max_bottom = window_height - margin;
    const int max_right = window_width - margin;
    // If the window leaves no room inside the margin and padding, the result is an empty layout
    // whose box width is 0.
    if (max_bottom <= text_y || max_right <= text_x) return layout;

    size_t longest = 0;
    int shown_lines = 0;
    for (const std::string& line : lines) {
        // The first line whose cell would cross the bottom padding ends the loop, and every later
        // line is dropped with it: at scale 1 in a 60-pixel-high window the limit is 48, so four
        // lines (ending at 21, 30, 39 and 48) are kept.
        if (text_y + (shown_lines + 1) * cell_h > max_bottom - padding) break;
        longest = std::max(longest, line.size());
        ++shown_lines;
    }
    // Longer lines are cut at this column count; a 200-pixel-wide window at scale 1 allows (192 -
    // 4 - 12) / 6 = 29 columns.
    const int columns = std::min(static_cast<int>(longest), (max_right - padding - text_x) / cell_w);
    if (shown_lines == 0 || columns <= 0) return layout;
    // These bounds keep the box's right and bottom edges at or inside max_right and max_bottom.
    layout.box = SDL_Rect{margin, margin, columns * cell_w + 2 * padding,
                          shown_lines * cell_h + 2 * padding};

    for (int row = 0; row < shown_lines; ++row) {
        const std::string& line = lines[static_cast<size_t>(row)];
        const int count = std::min(static_cast<int>(line.size()), columns);
        for (int col = 0; col < count; ++col) {
            // A character without a glyph leaves its cell blank but still uses up its width.
            const uint8_t* glyph = talvek::glyph_rows(line[static_cast<size_t>(col)]);
            if (!glyph) continue;
            const int x0 = text_x + col * cell_w;
            const int y0 = text_y + row * cell_h;
            for (int gy = 0; gy < talvek::GLYPH_HEIGHT; ++gy) {
                // Runs of set bits become one rectangle each: fewer calls.
                for (int gx = 0; gx < talvek::GLYPH_WIDTH;) {
                    // The bit for column gx is 0x10 shifted right by gx, so column 0 is the
                    // highest bit tested.
                    if (!(glyph[gy] & (0x10 >> gx))) {
                        ++gx;
                        continue;
                    }
                    int run = 1;
                    while (gx + run < talvek::GLYPH_WIDTH && (glyph[gy] & (0x10 >> (gx + run)))) {
                        ++run;
                    }
                    // At scale 2, a run of three set bits starting at gx 1 becomes one 6x2
                    // rectangle, 2 pixels right of the cell's left edge.
                    layout.pixels.push_back(
                        SDL_Rect{x0 + gx * scale, y0 + gy * scale, run * scale, scale});
                    gx += run;
                }
            }
        }
    }
    return layout;
}

void render_stats_panel(SDL_Renderer* renderer, const StatsPanelLayout& layout) {
    // A zero width marks the empty layout from the early returns, which then draws nothing.
    if (layout.box.w <= 0) return;
    // Blending lets alpha 170 darken the picture under the box instead of covering it; the text is
    // drawn fully opaque.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 170);
    SDL_RenderFillRect(renderer, &layout.box);
    SDL_SetRenderDrawColor(renderer, 235, 235, 235, 255);
    SDL_RenderFillRects(renderer, layout.pixels.data(), static_cast<int>(layout.pixels.size()));
}

}  // namespace talvek::client
