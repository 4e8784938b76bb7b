// The renderer choice: which devices count as a GPU emulated on the CPU, and
// on SDL's offscreen driver, whose GL is whatever this machine has (Mesa's
// llvmpipe without a GPU), that such a GL gives way to a software renderer
// that still draws, unless the user chose the render driver.

#include "client/renderer_choice.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/video_window.h"
#include "tests/support/fine_detail.h"
#include "tests/support/renderer_output.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace talvek::client {
namespace {

// Mesa's EGL keeps a few kilobytes it allocates while a GL renderer is made
// on the offscreen driver, in a library it has unloaded by the leak check;
// not ours to free, so the leak checker is told to look away meanwhile.
#if defined(__SANITIZE_ADDRESS__)
using GlAllocations = __lsan::ScopedDisabler;
#else
struct GlAllocations {
    GlAllocations() {}  // not a trivial type: no unused-variable warning
};
#endif

TEST(EmulatedGpu, KnowsTheRasterizersThatRunOnTheCpu) {
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "LLVMPIPE",
                             "Software Rasterizer", "Mesa X11 swrast",
                             "Google SwiftShader", "GDI Generic"}) {
        EXPECT_TRUE(is_emulated_gpu({"opengl", name, 0})) << name;
    }
    for (const char* name : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
                             "NVIDIA GeForce RTX 3060/PCIe/SSE2", "AMD Radeon RX 6600 (radeonsi)",
                             "virgl", ""}) {
        EXPECT_FALSE(is_emulated_gpu({"opengl", name, 0})) << name;
    }
    EXPECT_TRUE(is_emulated_gpu({"direct3d", "", 0x1414})) << "WARP, Microsoft's adapter";
    EXPECT_FALSE(is_emulated_gpu({"direct3d", "", 0x10de}));
    EXPECT_FALSE(is_emulated_gpu({"direct3d", "", 0})) << "an adapter that did not say";
}

class RendererChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        unsetenv("SDL_RENDER_DRIVER");
        SDL_Quit();
    }

    // What the accelerated renderer draws with here, asked on a window of
    // its own; empty when this machine has no GL renderer.
    static std::string gl_device_here() {
        GlAllocations not_ours;
        SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        SDL_Renderer* r = probe ? SDL_CreateRenderer(probe, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        const std::string name = r ? describe_renderer(r).gl_device : std::string();
        if (r) SDL_DestroyRenderer(r);
        if (probe) SDL_DestroyWindow(probe);
        return name;
    }
};

TEST_F(RendererChoiceTest, EmulatedGlGivesWayToASoftwareRendererThatDraws) {
    setenv("SDL_RENDER_DRIVER", "", 1);  // set but empty: no choice made
    const std::string gl = gl_device_here();
    if (gl.empty()) GTEST_SKIP() << "no GL renderer on this machine";

    VideoWindow window;
    ASSERT_TRUE(window.create_window("t", 320, 180));
    {
        GlAllocations not_ours;
        ASSERT_TRUE(window.create_renderer_and_texture({320, 180}));
    }
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRendererInfo(window.sdl_renderer(), &info), 0);
    if (!is_emulated_gpu({"opengl", gl, 0})) {
        EXPECT_STRNE(info.name, "software") << gl << " is a GPU: it stays";
        EXPECT_EQ(window.replaced_emulated_gpu(), "");
        return;
    }
    EXPECT_STREQ(info.name, "software") << gl;
    EXPECT_EQ(window.replaced_emulated_gpu(), gl);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), "0")
        << "the window surface must not go through the emulated GPU either";

    const auto picture = talvek::testing::noise_picture(320, 180, 5);
    window.upload(picture.data(), {320, 180});
    window.draw(false, false, false);
    EXPECT_EQ(talvek::testing::read_output(window.sdl_renderer()).bytes, picture);
}

TEST_F(RendererChoiceTest, RenderDriverTheUserChoseIsKept) {
    if (gl_device_here().empty()) GTEST_SKIP() << "no GL renderer on this machine";
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    setenv("SDL_RENDER_DRIVER", "opengl", 1);
    GlAllocations not_ours;
    const RendererChoice choice = create_renderer(window);
    ASSERT_NE(choice.renderer, nullptr) << SDL_GetError();
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRendererInfo(choice.renderer, &info), 0);
    EXPECT_STREQ(info.name, "opengl");
    EXPECT_EQ(choice.emulated_gpu, "");
    SDL_DestroyRenderer(choice.renderer);
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace talvek::client
