// picture_quality: how close a shown picture (a window grab) comes to the
// ideal for its size, the source picture scaled by plane_scaler.h, in luma
// SSIM and PSNR (picture_quality.h). The benchmarks' arithmetic and verdicts.
//
//   picture_quality [--skip-bottom N] [--scale ideal|area|bilinear|nearest]
//                   [--min-ssim S] [--min-psnr P] [--cell] [--save-reference FILE]
//                   [--expect-size WxH] <shown> <source>
//
// Pictures are PPM, or anything ImageMagick's convert reads. --cell prints
// "0.962 / 23.9 dB" for a table; else one line with the sizes. With a limit
// the line ends in "meets" or "below", and a score below exits 1. With
// --expect-size a grab of another size (a fullscreen request nobody
// obeyed) is not scored: the line names both sizes and the exit is 1.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/legibility/picture_file.h"
#include "tools/legibility/picture_quality.h"
#include "tools/legibility/plane_scaler.h"

using namespace talvek::tools::legibility;

namespace {

struct Options {
    int skip_bottom = 0;
    std::string scale = "ideal";
    double min_ssim = -1.0;
    double min_psnr = -1.0;
    bool cell = false;
    std::string save_reference;
    int expect_width = 0;  // 0: any size
    int expect_height = 0;
    std::string shown;
    std::string source;
};

void usage(const char* program) {
    std::fprintf(stderr,
                 "Usage: %s [--skip-bottom N] [--scale ideal|area|bilinear|nearest] "
                 "[--min-ssim S] [--min-psnr P] [--cell] [--save-reference FILE] "
                 "[--expect-size WxH] <shown> <source>\n",
                 program);
}

bool parse(int argc, char** argv, Options& o) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cell") {
            o.cell = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            files.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--skip-bottom") {
            o.skip_bottom = std::atoi(value);
        } else if (arg == "--scale") {
            o.scale = value;
            if (o.scale != "ideal" && o.scale != "area" && o.scale != "bilinear" &&
                o.scale != "nearest") {
                return false;
            }
        } else if (arg == "--min-ssim") {
            o.min_ssim = std::atof(value);
        } else if (arg == "--min-psnr") {
            o.min_psnr = std::atof(value);
        } else if (arg == "--save-reference") {
            o.save_reference = value;
        } else if (arg == "--expect-size") {
            if (std::sscanf(value, "%dx%d", &o.expect_width, &o.expect_height) != 2 ||
                o.expect_width <= 0 || o.expect_height <= 0) {
                return false;
            }
        } else {
            return false;
        }
    }
    if (files.size() != 2 || o.skip_bottom < 0) return false;
    o.shown = files[0];
    o.source = files[1];
    return true;
}

LumaPlane scaled(const LumaPlane& source, const std::string& how, int width, int height) {
    if (how == "area") return area_scale(source, width, height);
    if (how == "bilinear") return bilinear_scale(source, width, height);
    if (how == "nearest") return nearest_scale(source, width, height);
    return ideal_scale(source, width, height);
}

std::string decibels(double psnr) {
    if (std::isinf(psnr)) return "inf dB";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", psnr);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage(argv[0]);
        return 2;
    }
    Picture shown, source;
    if (!read_picture(o.shown, shown) || !read_picture(o.source, source)) return 2;
    if (o.expect_width && (shown.width != o.expect_width || shown.height != o.expect_height)) {
        std::printf("%dx%d, not %dx%d\n", shown.width, shown.height, o.expect_width,
                    o.expect_height);
        return 1;
    }
    const LumaPlane reference = scaled(luma_of_bgra(source.bgra.data(), source.width, source.height),
                                       o.scale, shown.width, shown.height);
    if (!o.save_reference.empty()) {
        std::vector<uint8_t> grey(reference.values.size() * 4, 255);
        for (size_t i = 0; i < reference.values.size(); ++i) {
            const auto v = static_cast<uint8_t>(std::lround(std::clamp(reference.values[i], 0.0, 255.0)));
            grey[i * 4] = grey[i * 4 + 1] = grey[i * 4 + 2] = v;
        }
        if (!write_ppm(o.save_reference, grey.data(), reference.width, reference.height)) {
            std::fprintf(stderr, "[Quality] Error: cannot write %s\n", o.save_reference.c_str());
            return 2;
        }
    }
    const Quality q =
        measure(luma_of_bgra(shown.bgra.data(), shown.width, shown.height), reference, o.skip_bottom);
    const bool limited = o.min_ssim >= 0.0 || o.min_psnr >= 0.0;
    const bool meets = q.ssim >= o.min_ssim && q.psnr >= o.min_psnr;
    std::string line;
    char text[256];
    if (o.cell) {
        std::snprintf(text, sizeof text, "%.3f / %s", q.ssim, decibels(q.psnr).c_str());
    } else {
        std::snprintf(text, sizeof text, "SSIM %.4f PSNR %s (%dx%d against %dx%d, %s-scaled; "
                      "bottom %d rows left out)",
                      q.ssim, decibels(q.psnr).c_str(), shown.width, shown.height, source.width,
                      source.height, o.scale.c_str(), o.skip_bottom);
    }
    line = text;
    if (limited) line += meets ? " meets" : " below";
    std::printf("%s\n", line.c_str());
    return limited && !meets ? 1 : 0;
}
