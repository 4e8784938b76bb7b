#pragma once
// Which SDL renderer draws the player's window. Hardware first, SDL's
// software renderer as the fall-back, as always; but an "accelerated"
// renderer whose device is a GPU emulated on the CPU (Mesa's llvmpipe on a
// machine without a GPU driver, Windows' WARP on a basic display adapter)
// gives way to the software renderer presenting straight to the window
// system. The emulated GPU does the same drawing with far more work: at
// 1920x1080 60 fps under X11 it cost 1.4 CPU s/s and dropped a seventh of
// the frames where the software renderer shows them all at 0.65.

#include <cstdint>
#include <string>
#include <string_view>

struct SDL_Window;
struct SDL_Renderer;

namespace talvek::client {

// What an accelerated renderer says of the device it draws with.
struct RendererDevice {
    std::string renderer;    // SDL's name: "opengl", "direct3d", ...
    std::string gl_device;   // GL_RENDERER, for the GL renderers
    uint32_t pci_vendor = 0; // the adapter's, for Direct3D 9; 0 when unknown
};

// What `renderer` says of its device. A GL renderer's context must be
// current on this thread, as it is once the renderer is made.
RendererDevice describe_renderer(SDL_Renderer* renderer);

// True when the device is a CPU standing in for a GPU.
bool is_emulated_gpu(const RendererDevice& device);

struct RendererChoice {
    SDL_Renderer* renderer = nullptr;  // null when none could be made
    // The emulated GPU given up for the software renderer; empty otherwise.
    std::string emulated_gpu;
};

// A renderer for `window`, chosen as above. A render driver or framebuffer
// path the user chose through SDL's hints (SDL_RENDER_DRIVER,
// SDL_FRAMEBUFFER_ACCELERATION) is left alone.
RendererChoice create_renderer(SDL_Window* window);

}  // namespace talvek::client
