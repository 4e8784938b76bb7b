/*
 * Encodes the benchmark clip and caches it on disk. `encode_clip` renders each noisy picture with
 * `clip_picture_yuv`, copies it into one reusable frame through `copy_planes` and requires exactly
 * one encoded packet per picture. `clip_cache_name` builds a file name from the settings.
 * `cached_clip` loads a cached file whose frame count matches the settings, or otherwise encodes
 * the clip and stores it in the sender's clip file form.
 */
#include "tools/replay/encoded_clip.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/log.h"
#include "tools/replay/noise_clip.h"
#include "tools/sender/clip_file.h"
#include "tools/sender/ffmpeg_ptr.h"

namespace talvek::tools::replay {

namespace {

// The source planes are packed without padding (Y as width×height, then U and V as each half width
// × half height). The frame's rows may be longer, so each row is copied at its own `linesize`.
// Making the frame writable first gives it its own buffers in case they are shared with another
// reference.
bool copy_planes(const std::vector<uint8_t>& yuv, int width, int height, AVFrame* frame) {
    if (av_frame_make_writable(frame) < 0) return false;
    const uint8_t* src = yuv.data();
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width : width / 2;
        const int h = plane == 0 ? height : height / 2;
        for (int y = 0; y < h; ++y) {
            std::memcpy(frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane],
                        src, static_cast<size_t>(w));
            src += w;
        }
    }
    return true;
}

}  // namespace

bool encode_clip(const ClipSettings& s, EncodedClip& out) {
    tools::EncoderSettings encoder_settings;
    encoder_settings.codec = s.codec;
    encoder_settings.width = s.width;
    encoder_settings.height = s.height;
    encoder_settings.fps = s.fps;
    encoder_settings.bitrate = s.bitrate;
    encoder_settings.gop = s.gop;
    tools::VideoEncoder encoder;
    if (!encoder.open(encoder_settings)) return false;  // Error already logged
    tools::FramePtr picture = tools::make_yuv_frame(s.width, s.height);
    if (!picture) return false;

    ClipOptions clip;
    clip.width = s.width;
    clip.height = s.height;
    clip.pictures = s.pictures;
    clip.noise_top = 0;
    clip.noise_bottom = s.height * 3 / 4;  // the bars; the number strip stays clean
    clip.noise_amplitude = s.noise_amplitude;

    // Resets `out` so a clip partly loaded by `cached_clip` leaves no stale frames behind.
    out = EncodedClip{};
    out.settings = s;
    std::vector<tools::EncodedFrame> produced;
    for (int i = 0; i < s.pictures; ++i) {
        if (!copy_planes(clip_picture_yuv(clip, i), s.width, s.height, picture.get())) {
            return false;
        }
        produced.clear();
        // Exactly one packet per picture keeps `frames` one per picture, in order; an encoder that
        // held a picture back (returning 0) fails here.
        if (encoder.encode(picture.get(), false, produced) != 1) {
            log_err("[bench] the encoder gave no single packet for picture %d\n", i);
            return false;
        }
        out.frames.push_back(std::move(produced.front()));
    }
    return true;
}

std::string clip_cache_name(const ClipSettings& s) {
    char name[160];
    // `%g` drops needless digits: 60 fps gives "60fps" and 29.97 gives "29.97fps". A field that
    // differs therefore changes the name.
    std::snprintf(name, sizeof name, "clip_%s_%dx%d_%gfps_%" PRId64 "bps_%dp_gop%d_n%d.bin",
                  tools::codec_label(s.codec), s.width, s.height, s.fps, s.bitrate, s.pictures,
                  s.gop, s.noise_amplitude);
    return name;
}

bool cached_clip(const ClipSettings& s, const std::string& dir, EncodedClip& out) {
    // An empty dir disables the cache: the clip is encoded each time and nothing is written.
    const std::string path = dir.empty() ? std::string() : dir + "/" + clip_cache_name(s);
    // A clip not cached yet is no error; a damaged one is logged and made again.
    if (!path.empty() && std::filesystem::exists(path) && tools::load_clip_file(path, out.frames) &&
        out.frames.size() == static_cast<size_t>(s.pictures)) {
        out.settings = s;
        return true;
    }
    out.frames.clear();
    if (!encode_clip(s, out)) return false;
    // A failed write is only logged; the freshly encoded clip in `out` is still returned as good.
    if (!path.empty() && !tools::save_clip_file(path, out.frames)) {
        log_err("[bench] cannot write %s\n", path.c_str());
    }
    return true;
}

}  // namespace talvek::tools::replay
