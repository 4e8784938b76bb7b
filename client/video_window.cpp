#include "client/video_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "client/renderer_choice.h"
#include "client/stream_ended_overlay.h"
#include "common/log.h"

namespace talvek::client {

namespace {

constexpr int WINDOW_FLAGS = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
constexpr auto TEARDOWN_EVENT_PAUSE = std::chrono::milliseconds(10);

// For the %p of the teardown lines.
void* ptr(const void* p) { return const_cast<void*>(p); }

SDL_Rect to_sdl(const OverlayRect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

}  // namespace

bool VideoWindow::create_window(const char* title, int window_width, int window_height) {
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              window_width, window_height, WINDOW_FLAGS);
    if (!window) {
        log_err("[VideoReceiver] Failed to create window: %s\n", SDL_GetError());
        return false;
    }
    window_id = SDL_GetWindowID(window);
    return true;
}

bool VideoWindow::create_renderer_and_texture(PictureSize stream_size) {
    stream = stream_size;
    texture_content = stream_size;
    RendererChoice choice = create_renderer(window);
    renderer = choice.renderer;
    emulated_gpu = std::move(choice.emulated_gpu);
    if (!renderer) {
        log_err("[VideoReceiver] Failed to create renderer: %s\n", SDL_GetError());
        release();
        return false;
    }
    if (!replace_texture()) {
        release();
        return false;
    }
    return true;
}

// The streaming texture of the stream's size, not the window's; a failure
// is logged.
bool VideoWindow::replace_texture() {
    if (!renderer) return false;
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                stream.width, stream.height);
    if (!texture) {
        log_err("[VideoReceiver] Failed to create texture: %s\n", SDL_GetError());
        return false;
    }
    // Linear: a picture stretched up (a small stream, a zoomed view) stays
    // smooth instead of turning into blocks. Shrinking is not left to it.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    // The picture is opaque (the converter writes alpha 255), so blending it
    // over the cleared window, the default, changes no pixel; without it a
    // software renderer need not read every pixel under the picture.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    return true;
}

void VideoWindow::release() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

// Every line is flushed at once, so a teardown that hangs in SDL shows how
// far it came.
void VideoWindow::destroy(uint32_t uid) {
    log_out("[RECV SDL DESTROY] uid=%u, window_id=%u: START (window=%p, renderer=%p, "
            "texture=%p)\n",
            uid, window_id, ptr(window), ptr(renderer), ptr(texture));
    if (window) {
        log_out("[RECV SDL DESTROY] uid=%u: Sleeping 10ms for event processing\n", uid);
        std::this_thread::sleep_for(TEARDOWN_EVENT_PAUSE);
    }
    if (texture) {
        log_out("[RECV SDL DESTROY] uid=%u: Destroying texture %p\n", uid, ptr(texture));
        SDL_DestroyTexture(texture);
        texture = nullptr;
        log_out("[RECV SDL DESTROY] uid=%u: Texture destroyed\n", uid);
    }
    if (renderer) {
        log_out("[RECV SDL DESTROY] uid=%u: Destroying renderer %p\n", uid, ptr(renderer));
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        log_out("[RECV SDL DESTROY] uid=%u: Renderer destroyed\n", uid);
    }
    if (window) {
        log_out("[RECV SDL DESTROY] uid=%u: Destroying window %p (ID=%u)\n", uid, ptr(window),
                window_id);
        SDL_DestroyWindow(window);
        window = nullptr;
        log_out("[RECV SDL DESTROY] uid=%u: Window destroyed\n", uid);
    }
    log_out("[RECV SDL DESTROY] uid=%u: COMPLETE\n", uid);
}

void VideoWindow::upload(const uint8_t* pixels, PictureSize size) {
    const SDL_Rect area{0, 0, size.width, size.height};
    SDL_UpdateTexture(texture, &area, pixels, size.width * 4);
    texture_content = size;
}

PictureSize VideoWindow::wanted_picture_size(bool zoom) const {
    PictureSize output;
    if (SDL_GetRendererOutputSize(renderer, &output.width, &output.height) != 0) return stream;
    return shown_size(stream, output, zoom && zoomed());
}

// The texture's picture, or the zoom rectangle of it, over the whole output.
// The rectangle is in stream pixels; a picture still converted smaller
// (the view has just zoomed in) has it scaled down to match.
void VideoWindow::copy_picture(bool zoom) {
    SDL_Rect source{0, 0, texture_content.width, texture_content.height};
    if (zoom && zoomed()) {
        source = SDL_Rect{zoom_x, zoom_y, zoom_w, zoom_h};
        if (texture_content != stream) {
            const auto scaled = [](int v, int content, int full) {
                return static_cast<int>(int64_t{v} * content / full);
            };
            source = SDL_Rect{scaled(zoom_x, texture_content.width, stream.width),
                              scaled(zoom_y, texture_content.height, stream.height),
                              std::max(1, scaled(zoom_w, texture_content.width, stream.width)),
                              std::max(1, scaled(zoom_h, texture_content.height, stream.height))};
        }
    }
    // A picture copied 1:1 needs no filtering, and a software GL renderer
    // (llvmpipe) would spend a millisecond a frame on it; linear only when
    // it stretches.
    int output_w = 0;
    int output_h = 0;
    SDL_GetRendererOutputSize(renderer, &output_w, &output_h);
    const bool one_to_one = source.w == output_w && source.h == output_h;
    SDL_SetTextureScaleMode(texture, one_to_one ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_RenderCopy(renderer, texture, &source, nullptr);
}

// No clear first: the copy covers the whole output, and clearing it before
// cost a tenth of the CPU of a 1920x1080 60 fps stream shown 1:1 by the
// software renderer.
void VideoWindow::draw(bool ended, bool zoom, bool overlay) {
    copy_picture(zoom);
    if (ended) render_stream_ended_overlay();
    if (overlay && overlay_callback) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        overlay_callback(renderer, w, h);
    }
    SDL_RenderPresent(renderer);
}

// Leaves the renderer blending, with the square's colour as its draw colour.
void VideoWindow::render_stream_ended_overlay() {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    const StreamEndedOverlayLayout layout = stream_ended_overlay_layout(w, h);

    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 180);
    const SDL_Rect shade = to_sdl(layout.shade);
    SDL_RenderFillRect(renderer, &shade);

    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    for (const OverlayRect& r : layout.frame) {
        const SDL_Rect outline = to_sdl(r);
        SDL_RenderDrawRect(renderer, &outline);
    }

    SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
    const SDL_Rect square = to_sdl(layout.square);
    SDL_RenderFillRect(renderer, &square);
}

void VideoWindow::set_zoom_rect(bool enabled, int x, int y, int w, int h) {
    zoom_enabled = enabled;
    zoom_x = x;
    zoom_y = y;
    zoom_w = w;
    zoom_h = h;
}

}  // namespace talvek::client
