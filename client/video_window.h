#pragma once
// The receiver's window and its drawing: the window, its renderer (chosen
// in renderer_choice.h) and a streaming texture of the stream's size; each
// drawing shows the picture, whole or its zoom rectangle, over the whole
// window, then the stream-ended overlay and the owner's overlay.
// Main thread only.
//
// A picture converted smaller than the stream (shown_size.h) fills the
// texture's top-left corner and is copied 1:1; the renderer only stretches
// a picture up, or for the moment between a resize and the next
// conversion, and its linear filtering keeps both smooth.

#include <cstdint>
#include <functional>
#include <string>

#include "common/shown_size.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace talvek::client {

class VideoWindow {
public:
    using OverlayCallback = std::function<void(SDL_Renderer*, int, int)>;

    VideoWindow() = default;
    ~VideoWindow() { release(); }
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    // A shown, resizable, centred window. On failure logged; nothing held.
    bool create_window(const char* title, int window_width, int window_height);
    // Renderer and texture of the stream's size. On failure logged, and the
    // window goes too; the window's id stays.
    bool create_renderer_and_texture(PictureSize stream_size);
    // After the renderer lost its device (SDL_RENDER_DEVICE_RESET: Direct3D
    // 11 and 12 destroy every texture then): a new texture; the caller
    // uploads the picture again.
    bool replace_texture();
    // Quiet release, for failed bring-ups.
    void release();
    // The orderly teardown, with its "[RECV SDL DESTROY]" lines for `uid`.
    void destroy(uint32_t uid);

    bool ready() const { return window && renderer && texture; }
    SDL_Window* sdl_window() const { return window; }
    SDL_Renderer* sdl_renderer() const { return renderer; }
    SDL_Texture* sdl_texture() const { return texture; }
    uint32_t id() const { return window_id; }
    // The GPU emulated on the CPU given up for the software renderer, as its
    // driver names it; empty when there was none.
    const std::string& replaced_emulated_gpu() const { return emulated_gpu; }

    // A picture converted to `size`, rows packed, into the texture's corner.
    void upload(const uint8_t* pixels, PictureSize size);
    // The size pictures should be converted to for the output as it is now;
    // the whole picture while a zoom rectangle is in use (with `zoom`).
    PictureSize wanted_picture_size(bool zoom) const;
    // Clears and draws the picture (its zoom rectangle, with `zoom`), the
    // stream-ended overlay when `ended`, the owner's overlay (with
    // `overlay`), and presents.
    void draw(bool ended, bool zoom, bool overlay);
    void render_stream_ended_overlay();

    // Source rectangle in stream pixels; not checked, the caller keeps it
    // inside the picture. Used when enabled and w, h > 0.
    void set_zoom_rect(bool enabled, int x, int y, int w, int h);
    // Drawn over the picture with the window's size; empty removes it.
    void set_overlay_callback(OverlayCallback callback) { overlay_callback = std::move(callback); }

private:
    bool zoomed() const { return zoom_enabled && zoom_w > 0 && zoom_h > 0; }
    void copy_picture(bool zoom);

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t window_id = 0;  // kept after the window is destroyed
    std::string emulated_gpu;
    PictureSize stream;            // the texture's size
    PictureSize texture_content;   // what its top-left corner holds

    OverlayCallback overlay_callback;
    bool zoom_enabled = false;
    int32_t zoom_x = 0;
    int32_t zoom_y = 0;
    int32_t zoom_w = 0;
    int32_t zoom_h = 0;
};

}  // namespace talvek::client
