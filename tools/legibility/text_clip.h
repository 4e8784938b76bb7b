#pragma once
// The static text picture (tools/sender/text_picture.h) as the player gets
// it: encoded once by the sender's own encoder and settings, so the sender
// streams exactly these bytes (--clip), the peers play exactly these bytes
// (a Matroska file), and the ideal is what a decoder makes of them.

#include <cstdint>
#include <string>
#include <vector>

#include "common/media_header.h"
#include "tools/sender/video_encoder.h"

namespace talvek::tools::legibility {

struct TextClipSettings {
    VideoCodec codec = VideoCodec::VP8;
    int width = 1920;
    int height = 1080;
    double fps = 30.0;
    int64_t bitrate = 8'000'000;
    int pictures = 30;  // the first a keyframe, none scheduled after it
};

// Logs and returns false when the encoder fails.
bool encode_text_clip(const TextClipSettings& settings, std::vector<tools::EncodedFrame>& out);

// Decodes frames [0, count) with libavcodec and converts the last picture to
// B, G, R, A as the player converts (libswscale, bilinear, BT.601). Logs
// and returns false when a frame does not decode.
bool decode_picture(VideoCodec codec, const std::vector<tools::EncodedFrame>& frames,
                    size_t count, std::vector<uint8_t>& bgra, int& width, int& height);

// The frames in a Matroska file at `fps`, for players that read files; the
// last frame is stamped `hold_seconds` after the one before it, so a player
// that stops at the end of the file keeps the one before it on screen that
// long. VP8 only (H.264 would need its parameter sets moved out of band).
bool write_matroska(const std::string& path, const TextClipSettings& settings,
                    const std::vector<tools::EncodedFrame>& frames, double hold_seconds);

}  // namespace talvek::tools::legibility
