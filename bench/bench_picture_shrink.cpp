// What showing a picture at the window's size costs where it is made.
//
//   preview: AreaScaler shrinking a raw frame to its window, against a plain
//            copy of the frame (the least any upload costs), at the default
//            half-size windows and a 4:1 window.
//   player:  the decode thread's conversion of a decoded 1080p picture
//            straight to its 960x540 window (area filter), against the
//            conversion at the stream's size that it replaces.
//
// After the table the program prints each ratio (frames a second of the
// variant over its limit's).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "client/video_decoder.h"
#include "preview/area_scaler.h"
#include "tools/replay/encoded_clip.h"

namespace {

using talvek::PictureSize;
using talvek::client::AreaScaler;

std::vector<uint8_t> noise(PictureSize size) {
    std::vector<uint8_t> p(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
    uint32_t s = 12345;
    for (uint8_t& b : p) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(s >> 24);
    }
    return p;
}

void count_frames(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void frame_copy(benchmark::State& state, PictureSize frame) {
    const std::vector<uint8_t> src = noise(frame);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    count_frames(state);
}

void preview_shrink(benchmark::State& state, PictureSize frame, PictureSize window) {
    const std::vector<uint8_t> src = noise(frame);
    std::vector<uint8_t> dst(static_cast<size_t>(window.width) * static_cast<size_t>(window.height) * 4);
    AreaScaler scaler;
    for (auto _ : state) {
        scaler.shrink(src.data(), frame, dst.data(), window);
        benchmark::DoNotOptimize(dst.data());
    }
    count_frames(state);
}


// One decoded 1080p keyframe of the benchmarks' clip, converted again and
// again at the given size.
void player_convert(benchmark::State& state, PictureSize size) {
    talvek::tools::replay::ClipSettings settings;
    settings.pictures = 1;
    talvek::tools::replay::EncodedClip clip;
    talvek::client::VideoDecoder decoder;
    if (!talvek::tools::replay::encode_clip(settings, clip) ||
        !decoder.open(talvek::VideoCodec::VP8, settings.width, settings.height) ||
        !decoder.decode(clip.frames[0].data).picture) {
        state.SkipWithError("no decoded picture");
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(settings.width) *
                             static_cast<size_t>(settings.height) * 4);
    for (auto _ : state) {
        if (!decoder.convert_last_picture(out, size)) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    count_frames(state);
}
struct Shrink {
    PictureSize frame;
    PictureSize window;
};
constexpr Shrink PREVIEW_SHRINKS[] = {
    {{1280, 720}, {640, 360}}, {{1920, 1080}, {960, 540}}, {{3840, 2160}, {960, 540}}};

std::string text(PictureSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

void register_benchmarks() {
    for (const Shrink& s : PREVIEW_SHRINKS) {
        benchmark::RegisterBenchmark(("copy/" + text(s.frame)).c_str(), frame_copy, s.frame);
        benchmark::RegisterBenchmark(("preview_shrink/" + text(s.frame) + "/" + text(s.window)).c_str(),
                                     preview_shrink, s.frame, s.window);
    }
    for (const PictureSize size : {PictureSize{1920, 1080}, PictureSize{960, 540}}) {
        benchmark::RegisterBenchmark(("player_convert/1920x1080/" + text(size)).c_str(),
                                     player_convert, size)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    talvek::tools::RatioReporter reporter(
        "frames/s", [](std::ostream& out, const talvek::tools::MedianRates& rates) {
            const auto ratio = [&](const std::string& a, const std::string& b) {
                const double limit = rates.median(b);
                return limit > 0 ? rates.median(a) / limit : 0.0;
            };
            out << "\npreview: shrink / copy of the same frame (frames a second)\n";
            for (const Shrink& s : PREVIEW_SHRINKS) {
                out << "  " << text(s.frame) << " to " << text(s.window) << ": "
                    << ratio("preview_shrink/" + text(s.frame) + "/" + text(s.window),
                             "copy/" + text(s.frame))
                    << "\n";
            }
            out << "player: conversion to the 960x540 window / to the 1920x1080 stream size: "
                << ratio("player_convert/1920x1080/960x540", "player_convert/1920x1080/1920x1080")
                << " (above 1: faster)\n";
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
