#pragma once
// What preview's window shows: the newest complete frame, kept, so the
// window can be drawn again whenever it asks (resized, uncovered, its
// renderer reset) and not only when the next frame completes. A frame shown
// smaller than it is is shrunk with an area filter first, so its text stays
// legible; the renderer then copies it 1:1 or stretches it up.

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "common/shown_size.h"
#include "preview/area_scaler.h"

namespace talvek::client {

// True when every pixel's alpha (each fourth byte) is 255.
bool every_pixel_opaque(const std::vector<uint8_t>& bgra);

class FrameView {
public:
    explicit FrameView(talvek::PictureSize frame_size);

    // Takes the newest complete frame (the frame size, B, G, R, A, rows
    // packed) and draws it.
    void show(std::vector<uint8_t> complete_frame, SDL_Renderer* renderer, SDL_Texture* texture);
    // Draws the kept frame again at the output's present size; nothing
    // before the first frame.
    void redraw(SDL_Renderer* renderer, SDL_Texture* texture);
    // The texture was made anew: the next drawing uploads again.
    void texture_replaced() { uploaded = {}; }

    bool has_frame() const { return !frame.empty(); }

private:
    talvek::PictureSize frame_size;
    std::vector<uint8_t> frame;   // the last complete frame
    bool opaque = false;          // every pixel of `frame` has alpha 255
    std::vector<uint8_t> shrunk;  // frame-sized, allocated once, filled at the front
    AreaScaler scaler;
    talvek::PictureSize uploaded;  // what the texture's top-left corner holds of `frame`
};

}  // namespace talvek::client
