/*
 * Produces and checks test clips of a text picture. encode_text_clip converts the same BGRA text
 * picture to YUV and encodes it s.pictures times; decode_picture feeds the first count of those
 * frames to a libavcodec decoder and returns the last picture as packed BGRA; write_matroska
 * stores VP8 frames in a Matroska file with millisecond timestamps. Each returns false on failure;
 * some failures are logged, others only return false.
 */
#include "tools/legibility/text_clip.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "common/log.h"
#include "tools/sender/ffmpeg_ptr.h"
#include "tools/sender/picture_scaler.h"
#include "tools/sender/text_picture.h"

namespace talvek::tools::legibility {

bool encode_text_clip(const TextClipSettings& s, std::vector<tools::EncodedFrame>& out) {
    tools::EncoderSettings settings;
    settings.codec = s.codec;
    settings.width = s.width;
    settings.height = s.height;
    settings.fps = s.fps;
    settings.bitrate = s.bitrate;
    settings.gop = 1'000'000;  // a KFRQ restarts the clip at its own keyframe instead
    tools::VideoEncoder encoder;
    if (!encoder.open(settings)) return false;  // Error already logged
    tools::FramePtr picture = tools::make_yuv_frame(s.width, s.height);
    if (!picture) return false;
    const std::vector<uint8_t> bgra = tools::make_text_picture(s.width, s.height);
    tools::PictureScaler scaler;
    // out is emptied before encoding so the keyframe check below sees only this clip's frames.
    out.clear();
    for (int i = 0; i < s.pictures; ++i) {
        if (!scaler.scale_bgra(bgra.data(), s.width, s.height, picture.get())) return false;
        if (encoder.encode(picture.get(), false, out) < 0) return false;
    }
    // An empty out, as when s.pictures is 0, fails here just as a first frame without the keyframe
    // flag does.
    if (out.empty() || !out.front().keyframe) {
        log_err("[TextClip] Error: the encoder gave no keyframe first\n");
        return false;
    }
    return true;
}

bool decode_picture(VideoCodec codec, const std::vector<tools::EncodedFrame>& frames,
                    size_t count, std::vector<uint8_t>& bgra, int& width, int& height) {
    const AVCodec* decoder =
        avcodec_find_decoder(codec == VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP8);
    tools::CodecContextPtr context(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    tools::PacketPtr packet(av_packet_alloc());
    tools::FramePtr picture(av_frame_alloc());
    if (!context || !packet || !picture) return false;
    // One thread and low delay: each packet's picture comes back at once.
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0) return false;
    bool have = false;
    // count may exceed the frames held; the loop stops at whichever is smaller, and a count of 0
    // decodes nothing and returns false below.
    for (size_t i = 0; i < count && i < frames.size(); ++i) {
        const std::vector<uint8_t>& data = frames[i].data;
        if (av_new_packet(packet.get(), static_cast<int>(data.size())) < 0) return false;
        std::memcpy(packet->data, data.data(), data.size());
        const int sent = avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        // Each packet must yield its picture straight away; a decoder still asking for more input
        // counts as a failure, logged with the frame's index.
        if (sent < 0 || avcodec_receive_frame(context.get(), picture.get()) < 0) {
            log_err("[TextClip] Error: frame %zu does not decode\n", i);
            return false;
        }
        have = true;
    }
    if (!have) return false;
    // picture now holds the last frame decoded, the one returned.
    width = picture->width;
    height = picture->height;
    tools::FramePtr converted(av_frame_alloc());
    if (!converted) return false;
    converted->format = AV_PIX_FMT_BGRA;
    converted->width = width;
    converted->height = height;
    // Alignment 1 asks for rows without padding, though the copy below still goes through
    // linesize.
    if (av_frame_get_buffer(converted.get(), 1) < 0) return false;
    tools::PictureScaler scaler;
    if (!scaler.scale(picture->data, picture->linesize, width, height,
                      static_cast<AVPixelFormat>(picture->format), converted.get())) {
        return false;
    }
    bgra.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // Rows are copied one at a time through linesize, so bgra comes out packed at width * 4 bytes
    // a row whatever padding the frame has.
    for (int y = 0; y < height; ++y) {
        std::memcpy(bgra.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                    converted->data[0] + static_cast<ptrdiff_t>(y) * converted->linesize[0],
                    static_cast<size_t>(width) * 4);
    }
    return true;
}

bool write_matroska(const std::string& path, const TextClipSettings& s,
                    const std::vector<tools::EncodedFrame>& frames, double hold_seconds) {
    if (s.codec != VideoCodec::VP8) {
        log_err("[TextClip] Error: the Matroska file carries VP8 only\n");
        return false;
    }
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()) < 0 || !raw) {
        log_err("[TextClip] Error: no Matroska muxer\n");
        return false;
    }
    struct OutputCloser {
        void operator()(AVFormatContext* c) const {
            if (c->pb) avio_closep(&c->pb);
            avformat_free_context(c);
        }
    };
    // From here every return closes the file, if opened, and frees the context.
    std::unique_ptr<AVFormatContext, OutputCloser> out(raw);
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream) return false;
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_VP8;
    stream->codecpar->width = s.width;
    stream->codecpar->height = s.height;
    stream->time_base = AVRational{1, 1000};
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(out.get(), nullptr) < 0) {
        log_err("[TextClip] Error: cannot write %s\n", path.c_str());
        return false;
    }
    tools::PacketPtr packet(av_packet_alloc());
    for (size_t i = 0; i < frames.size(); ++i) {
        double seconds = static_cast<double>(i) / s.fps;
        // Frame i sits at i / fps seconds, except the last of two or more, placed hold_seconds
        // after the frame before it: at 30 fps with 3 frames and hold_seconds 2, timestamps are 0,
        // 33 and 2033 ms.
        if (i + 1 == frames.size() && i > 0) seconds = (static_cast<double>(i) - 1) / s.fps + hold_seconds;
        if (av_new_packet(packet.get(), static_cast<int>(frames[i].data.size())) < 0) return false;
        std::memcpy(packet->data, frames[i].data.data(), frames[i].data.size());
        packet->stream_index = stream->index;
        // Timestamps are rescaled into stream->time_base as it stands after avformat_write_header,
        // which the muxer may have changed from the 1/1000 set above.
        packet->pts = packet->dts = av_rescale_q(static_cast<int64_t>(seconds * 1000.0),
                                                 AVRational{1, 1000}, stream->time_base);
        // The duration truncates to whole milliseconds, 33 at 30 fps.
        packet->duration = av_rescale_q(static_cast<int64_t>(1000.0 / s.fps), AVRational{1, 1000},
                                        stream->time_base);
        if (frames[i].keyframe) packet->flags |= AV_PKT_FLAG_KEY;
        if (av_interleaved_write_frame(out.get(), packet.get()) < 0) return false;
    }
    return av_write_trailer(out.get()) == 0;
}

}  // namespace talvek::tools::legibility
