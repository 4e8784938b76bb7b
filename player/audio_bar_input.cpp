/*
 * Maps a pointer position to a part of the audio bar, turns a slider position into a volume and
 * steps the volume for the keys, all from the arguments alone.
 */
#include "player/audio_bar_input.h"

#include <algorithm>
#include <cstdint>

#include "player/audio_bar.h"

namespace talvek::client {

BarTarget audio_bar_target(int x, int y, int window_w, int window_h, bool has_audio) {
    // 64-bit edges: no window size can overflow them.
    if (int64_t{y} < int64_t{window_h} - AUDIO_BAR_HEIGHT) return BarTarget::Picture;
    // Tested before has_audio and the slider, so the button works without audio and wins where the
    // slider reaches under it.
    if (int64_t{x} >= int64_t{window_w} - FULLSCREEN_AREA_FROM_RIGHT) return BarTarget::Fullscreen;
    if (!has_audio) return BarTarget::Nothing;
    if (x <= MUTE_AREA_LAST_X) return BarTarget::Mute;
    if (x >= SLIDER_X && x <= SLIDER_X + slider_length(window_w)) return BarTarget::Slider;
    return BarTarget::Nothing;
}

float slider_volume_at(int x, int window_w) {
    // Example: x 198 in a 1000-wide window gives L 300 and (198 - 48) / 300 = 0.5.
    const float offset = static_cast<float>(int64_t{x} - SLIDER_X);
    return std::clamp(offset / static_cast<float>(slider_length(window_w)), 0.0f, 1.0f);
}

float volume_up(float volume) { return std::min(volume + VOLUME_STEP, 1.0f); }

float volume_down(float volume) { return std::max(volume - VOLUME_STEP, 0.0f); }

}  // namespace talvek::client
