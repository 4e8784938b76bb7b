#include "client/renderer_choice.h"

#ifdef _WIN32
#include <d3d9.h>
#endif

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_system.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace talvek::client {

namespace {

// PCI vendor of Microsoft's adapters: WARP, the basic render driver, which
// Windows draws Direct3D with when no GPU driver is there.
constexpr uint32_t MICROSOFT_VENDOR = 0x1414;

// GL_RENDERER names of rasterizers that run on the CPU: Mesa's three,
// Google's SwiftShader and the GL 1.1 of a Windows without a driver.
constexpr std::string_view EMULATED_GL[] = {"llvmpipe", "softpipe", "swrast",
                                            "software rasterizer", "swiftshader",
                                            "gdi generic"};

bool contains_lowercase(std::string_view text, std::string_view lower) {
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    };
    return std::search(text.begin(), text.end(), lower.begin(), lower.end(), same) != text.end();
}

// The GL renderers leave their context current on this thread once made.
std::string gl_device() {
    using GetString = const GLubyte*(APIENTRY*)(GLenum);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const GLubyte* name = get ? get(GL_RENDERER) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : std::string();
}

uint32_t direct3d9_vendor([[maybe_unused]] SDL_Renderer* renderer) {
    uint32_t vendor = 0;
#ifdef _WIN32
    IDirect3DDevice9* device = SDL_RenderGetD3D9Device(renderer);  // a reference of ours
    if (!device) return 0;
    D3DDEVICE_CREATION_PARAMETERS params{};
    IDirect3D9* d3d = nullptr;
    if (SUCCEEDED(device->GetCreationParameters(&params)) &&
        SUCCEEDED(device->GetDirect3D(&d3d))) {
        D3DADAPTER_IDENTIFIER9 id{};
        if (SUCCEEDED(d3d->GetAdapterIdentifier(params.AdapterOrdinal, 0, &id))) {
            vendor = id.VendorId;
        }
        d3d->Release();
    }
    device->Release();
#endif
    return vendor;
}

}  // namespace

RendererDevice describe_renderer(SDL_Renderer* renderer) {
    RendererDevice device;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return device;
    device.renderer = info.name;
    if (device.renderer.rfind("opengl", 0) == 0) device.gl_device = gl_device();
    if (device.renderer == "direct3d") device.pci_vendor = direct3d9_vendor(renderer);
    return device;
}

bool is_emulated_gpu(const RendererDevice& device) {
    if (device.pci_vendor == MICROSOFT_VENDOR) return true;
    return std::any_of(std::begin(EMULATED_GL), std::end(EMULATED_GL),
                       [&](std::string_view name) {
                           return contains_lowercase(device.gl_device, name);
                       });
}

RendererChoice create_renderer(SDL_Window* window) {
    RendererChoice choice;
    choice.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    // An empty SDL_RENDER_DRIVER chooses nothing, for SDL as for us.
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (choice.renderer && !(driver && *driver)) {
        const RendererDevice device = describe_renderer(choice.renderer);
        if (is_emulated_gpu(device)) {
            // The software renderer's window surface would otherwise be
            // presented through the same emulated GPU. A value the user set
            // in the environment wins over this one.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            SDL_DestroyRenderer(choice.renderer);
            choice.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
            if (choice.renderer) {
                choice.emulated_gpu = device.gl_device.empty() ? "WARP" : device.gl_device;
            } else {
                choice.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
            }
        }
    }
    if (!choice.renderer) choice.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return choice;
}

}  // namespace talvek::client
