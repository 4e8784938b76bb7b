// text_clip: the text picture encoded once, for scripts/bench_legibility.sh.
//
//   text_clip --raw FILE [--width W] [--height H]
//   text_clip --clip FILE [--matroska FILE --hold S] [--ideal FILE]
//             [--peer-ideal FILE] [--codec vp8|h264] [--width W] [--height H]
//             [--fps F] [--bitrate B] [--pictures N]
//
// --raw writes the picture itself, as preview gets it, and encodes nothing.
// --clip is the sender's --clip file (clip_file.h); --ideal the last frame
// decoded, as PPM: what the player shows once the sender has sent them all.
// --matroska holds the same frames for the peers, the last one stamped S
// seconds late, so --peer-ideal (the frame before it, decoded) stays on
// their screens meanwhile. The last line gives the largest frame in
// fragments against the player's 1000: a frame over it is never sent.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/legibility/picture_file.h"
#include "tools/legibility/picture_quality.h"
#include "tools/legibility/text_clip.h"
#include "tools/sender/clip_file.h"
#include "tools/sender/fragmenter.h"
#include "tools/sender/text_picture.h"

using namespace talvek;

namespace {

struct Options {
    tools::legibility::TextClipSettings clip;
    std::string raw, clip_path, matroska, ideal, peer_ideal;
    double hold = 60.0;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const char* v = argv[i + 1];
        if (arg == "--raw") o.raw = v;
        else if (arg == "--clip") o.clip_path = v;
        else if (arg == "--matroska") o.matroska = v;
        else if (arg == "--ideal") o.ideal = v;
        else if (arg == "--peer-ideal") o.peer_ideal = v;
        else if (arg == "--hold") o.hold = std::atof(v);
        else if (arg == "--codec") o.clip.codec = std::string(v) == "h264" ? VideoCodec::H264 : VideoCodec::VP8;
        else if (arg == "--width") o.clip.width = std::atoi(v);
        else if (arg == "--height") o.clip.height = std::atoi(v);
        else if (arg == "--fps") o.clip.fps = std::atof(v);
        else if (arg == "--bitrate") o.clip.bitrate = std::atoll(v);
        else if (arg == "--pictures") o.clip.pictures = std::atoi(v);
        else return false;
    }
    return argc % 2 == 1 && (!o.clip_path.empty() || !o.raw.empty()) && o.clip.width > 0 && o.clip.height > 0 &&
           o.clip.fps > 0 && o.clip.bitrate > 0 && o.clip.pictures >= 2 && o.hold > 0;
}

bool save_decoded(const Options& o, const std::vector<tools::EncodedFrame>& frames, size_t count,
                  const std::string& path, std::vector<uint8_t>& bgra) {
    int w = 0, h = 0;
    if (!tools::legibility::decode_picture(o.clip.codec, frames, count, bgra, w, h)) return false;
    if (!path.empty() && !tools::legibility::write_ppm(path, bgra.data(), w, h)) {
        std::fprintf(stderr, "[TextClip] Error: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "Usage: %s --raw FILE [--width W] [--height H]\n"
                     "       %s --clip FILE [--matroska FILE --hold S] [--ideal FILE] "
                     "[--peer-ideal FILE] [--codec vp8|h264] [--width W] [--height H] [--fps F] "
                     "[--bitrate B] [--pictures N]\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (!o.raw.empty()) {
        const std::vector<uint8_t> picture = tools::make_text_picture(o.clip.width, o.clip.height);
        if (tools::legibility::write_ppm(o.raw, picture.data(), o.clip.width, o.clip.height)) return 0;
        std::fprintf(stderr, "[TextClip] Error: cannot write %s\n", o.raw.c_str());
        return 1;
    }
    av_log_set_level(AV_LOG_WARNING);  // the encoder's banner would bury our line
    std::vector<tools::EncodedFrame> frames;
    if (!tools::legibility::encode_text_clip(o.clip, frames)) return 1;  // Error already logged
    if (!tools::save_clip_file(o.clip_path, frames)) {
        std::fprintf(stderr, "[TextClip] Error: cannot write %s\n", o.clip_path.c_str());
        return 1;
    }
    if (!o.matroska.empty() && !tools::legibility::write_matroska(o.matroska, o.clip, frames, o.hold)) {
        return 1;  // Error already logged
    }
    std::vector<uint8_t> last, before;
    if (!save_decoded(o, frames, frames.size(), o.ideal, last) ||
        !save_decoded(o, frames, frames.size() - 1, o.peer_ideal, before)) {
        return 1;
    }
    // How far the last two pictures differ: the encoder still refining a
    // static picture shows here, and bounds what a frame off on screen costs.
    const auto luma = [&](const std::vector<uint8_t>& p) {
        return tools::legibility::luma_of_bgra(p.data(), o.clip.width, o.clip.height);
    };
    const double apart = tools::legibility::psnr(luma(before), luma(last));
    size_t bytes = 0, largest = 0;
    for (const auto& f : frames) {
        bytes += f.data.size();
        largest = std::max(largest, f.data.size());
    }
    std::printf("[TextClip] %zu frames %dx%d %s, keyframe %zu bytes, %zu bytes in all; the last "
                "two pictures %s apart\n",
                frames.size(), o.clip.width, o.clip.height, tools::codec_label(o.clip.codec),
                frames.front().data.size(), bytes,
                std::isinf(apart) ? "are the same, inf dB" : (std::to_string(apart) + " dB").c_str());
    // The sender drops a frame the player would refuse, so a clip with one
    // shows nothing from that frame on.
    const size_t fragments = tools::fragment_count_for(largest);
    std::printf("[TextClip] Largest frame %zu bytes, %zu fragments: %s the player's %zu\n", largest,
                fragments, fragments <= tools::VIDEO_MAX_FRAGMENTS ? "within" : "OVER",
                tools::VIDEO_MAX_FRAGMENTS);
    return 0;
}
