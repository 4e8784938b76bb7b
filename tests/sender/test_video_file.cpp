/*
 * Builds on-disk test inputs. write_test_video_file encodes the numbered test pattern with the
 * sender's VideoEncoder, one packet per picture. It muxes each packet into a Matroska file through
 * libavformat and, when asked, interleaves the matching slice of test sound after each picture.
 * Every stream must exist before the header is written, the header must come before any packet,
 * and the trailer ends the file; any failing step returns false. scratch_path puts names under the
 * system temp directory with the process id in them.
 */
#include "tests/sender/test_video_file.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tests/support/format_output.h"
#include "tools/sender/video_encoder.h"
#include "tools/sender/video_source.h"

namespace talvek::testing {

std::string scratch_path(const std::string& name) {
    // The pid keeps test binaries running at once from sharing a file; two calls with the same
    // name in one process give the same path.
    return (std::filesystem::temp_directory_path() /
            ("sender_tests_" + std::to_string(getpid()) + "_" + name))
        .string();
}

bool write_test_video_file(const std::string& path, int width, int height, int pictures,
                           const TestSound* sound) {
    tools::EncoderSettings settings;
    settings.width = width;
    settings.height = height;
    // This rate and the 1/30 used below must agree: picture i is stamped at i thirtieths of a
    // second.
    settings.fps = 30;
    settings.bitrate = 1'000'000;
    tools::VideoEncoder encoder;
    if (!encoder.open(settings)) return false;

    AVFormatContext* raw = nullptr;
    // The format is named outright, so the muxer does not depend on the path's extension.
    if (avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()) < 0) return false;
    talvek::testing::FormatOutputPtr out(raw);
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream) return false;
    // avformat_write_header may replace this time base, which is why pts and duration are rescaled
    // from 1/30 into stream->time_base below rather than set to i.
    stream->time_base = AVRational{1, 30};
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_VP8;
    stream->codecpar->width = width;
    stream->codecpar->height = height;
    stream->codecpar->format = AV_PIX_FMT_YUV420P;
    AVStream* sound_stream = sound ? add_test_sound_stream(out.get(), *sound) : nullptr;
    // A sound track that was asked for but cannot be added fails the whole file instead of writing
    // video alone.
    if (sound && !sound_stream) return false;
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(out.get(), nullptr) < 0) return false;

    std::unique_ptr<tools::VideoSource> pattern = tools::make_test_pattern_source(width, height);
    tools::FramePtr picture = tools::make_yuv_frame(width, height);
    tools::PacketPtr packet(av_packet_alloc());
    std::vector<tools::EncodedFrame> encoded;
    for (int i = 0; i < pictures; ++i) {
        encoded.clear();
        if (!pattern->next(picture.get(), static_cast<uint32_t>(i))) return false;
        // Each picture must come back as exactly one packet at once; anything else fails the
        // write.
        if (encoder.encode(picture.get(), false, encoded) != 1) return false;
        const tools::EncodedFrame& frame = encoded.front();
        if (av_new_packet(packet.get(), static_cast<int>(frame.data.size())) < 0) return false;
        std::copy(frame.data.begin(), frame.data.end(), packet->data);
        // If the muxer picked 1/1000, picture 3 gets pts 100 and each packet a duration of 33.
        packet->pts = av_rescale_q(i, AVRational{1, 30}, stream->time_base);
        // No reordering, so decode order equals display order.
        packet->dts = packet->pts;
        packet->duration = av_rescale_q(1, AVRational{1, 30}, stream->time_base);
        packet->stream_index = stream->index;
        if (frame.keyframe) packet->flags |= AV_PKT_FLAG_KEY;
        if (av_interleaved_write_frame(out.get(), packet.get()) < 0) return false;
        if (sound_stream) {
            // The sound of this picture's thirtieth of a second.
            const long first = static_cast<long>(i) * sound->sample_rate / 30;
            // Bounds come from i and i + 1 rather than a fixed count, so rounding never drifts: at
            // 32000 Hz picture 0 takes samples 0 to 1066 and picture 1 takes 1066 to 2133, 1067
            // samples.
            const long next = static_cast<long>(i + 1) * sound->sample_rate / 30;
            if (!write_test_sound_packet(out.get(), sound_stream, *sound, first,
                                         static_cast<int>(next - first))) {
                return false;
            }
        }
    }
    // Only a trailer written without error counts as success.
    return av_write_trailer(out.get()) == 0;
}

}  // namespace talvek::testing
