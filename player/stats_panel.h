#pragma once
// The statistics panel that the I key shows over the picture's top-left
// corner: what the stream is doing, for a viewer or a host developer chasing
// a late, choppy, blurry or frozen share. The text and the rectangles of its
// pixels are pure functions; render_stats_panel is the thin SDL layer.

#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

#include "client/stream_stats.h"

namespace talvek::client {

// Everything one refresh of the panel shows. A negative number is one the
// system or the stream has not given: the panel says so instead.
struct StatsPanelInput {
    std::string codec;  // "VP8" or "H.264"
    int stream_width = 0;
    int stream_height = 0;
    int window_width = 0;
    int window_height = 0;
    int picture_width = 0;  // what pictures are converted to for the window
    int picture_height = 0;
    float zoom = 1.0f;
    std::string renderer;  // as SDL names it; empty without one
    bool accelerated = false;
    std::string replaced_emulated_gpu;  // empty when none was set aside

    talvek::client::StreamRates rates;
    talvek::client::StreamTotals totals;
    int64_t ms_since_picture = -1;  // none shown yet
    double decode_ms = -1;          // medians over the last stretch
    double draw_ms = -1;
    double latency_ms = -1;
    int64_t kernel_drops = -1;  // at our socket; -1: the platform does not say

    bool has_audio = false;
    bool audio_open = false;
    int audio_queue_ms = 0;
    uint64_t audio_concealed = 0;
    uint64_t audio_trimmed = 0;    // pieces dropped to bound the delay
    uint64_t audio_stretched = 0;  // pieces played a little faster
};

// The panel's lines, top to bottom, in the font's characters.
std::vector<std::string> stats_panel_lines(const StatsPanelInput& in);

// The characters are drawn in cells of 6 x 9 font pixels (a 5 x 7 glyph and
// its spacing), each font pixel `scale` screen pixels square.
inline constexpr int STATS_CELL_W = 6;
inline constexpr int STATS_CELL_H = 9;
inline constexpr int STATS_MARGIN = 8;   // from the window's corner, at scale 1
inline constexpr int STATS_PADDING = 4;  // inside the panel's box, at scale 1

// Font pixels for high-DPI displays: one per 96 DPI, rounded, so 200 %
// draws every glyph twice the size.
int stats_panel_scale(float display_dpi);

struct StatsPanelLayout {
    SDL_Rect box{};                  // the darkened background
    std::vector<SDL_Rect> pixels;    // the text, one rectangle per glyph run
};
// Lines that do not fit the window are cut off; the box never reaches past it.
StatsPanelLayout stats_panel_layout(const std::vector<std::string>& lines, int scale,
                                    int window_width, int window_height);

void render_stats_panel(SDL_Renderer* renderer, const StatsPanelLayout& layout);

}  // namespace talvek::client
