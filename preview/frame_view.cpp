#include "preview/frame_view.h"

#include <cstring>
#include <utility>

namespace talvek::client {

using talvek::PictureSize;

bool every_pixel_opaque(const std::vector<uint8_t>& bgra) {
    // Eight bytes at a time; every fourth byte is an alpha.
    constexpr uint64_t ALPHAS = 0xff000000ff000000ull;
    uint64_t all = ALPHAS;
    size_t i = 0;
    for (; i + 8 <= bgra.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bgra.data() + i, sizeof word);
        all &= word;
    }
    for (; i + 4 <= bgra.size(); i += 4) {
        if (bgra[i + 3] != 0xff) return false;
    }
    return (all & ALPHAS) == ALPHAS;
}

FrameView::FrameView(PictureSize size) : frame_size(size) {}

void FrameView::show(std::vector<uint8_t> complete_frame, SDL_Renderer* renderer,
                     SDL_Texture* texture) {
    frame = std::move(complete_frame);
    opaque = every_pixel_opaque(frame);
    uploaded = {};
    redraw(renderer, texture);
}

void FrameView::redraw(SDL_Renderer* renderer, SDL_Texture* texture) {
    if (frame.empty() || !texture) return;
    PictureSize output;
    SDL_GetRendererOutputSize(renderer, &output.width, &output.height);
    PictureSize size = talvek::shown_size(frame_size, output, false);
    // Exactly half the frame both ways (the window preview opens with): a
    // linear sample at each window pixel's centre falls between four frame
    // pixels and averages them, which is the area filter itself, done by
    // the renderer (on its own threads, or the GPU) instead of this loop,
    // which must get back to the socket.
    if (frame_size.width == 2 * output.width && frame_size.height == 2 * output.height) {
        size = frame_size;
    }
    if (size != uploaded) {
        const uint8_t* pixels = frame.data();
        if (size != frame_size) {
            if (shrunk.empty()) shrunk.resize(frame.size());
            scaler.shrink(frame.data(), frame_size, shrunk.data(), size);
            pixels = shrunk.data();
        }
        const SDL_Rect area{0, 0, size.width, size.height};
        SDL_UpdateTexture(texture, &area, pixels, size.width * 4);
        uploaded = size;
    }
    const SDL_Rect source{0, 0, size.width, size.height};
    // Filtering a 1:1 copy changes nothing and costs a software renderer
    // time; linear only when the frame is stretched up.
    SDL_SetTextureScaleMode(texture, size == output ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    // The texture blends by default: a frame with alpha below 255 shows
    // darkened over the cleared window, as it always has. An opaque frame
    // looks the same copied without blending, which a software OpenGL
    // spares a read of every pixel under it: 1280x720 frames then reach
    // 67 fps clean instead of 45.
    SDL_SetTextureBlendMode(texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, &source, nullptr);
    SDL_RenderPresent(renderer);
}

}  // namespace talvek::client
