// The decoder and converter on their own, fed real VP8 and H.264 frames one
// at a time: pictures, the error run and its keyframe decisions, and the
// size no screen share has. No receiver and no thread.

#include "client/video_decoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "tests/client/encoded_stream.h"
#include "tests/client/vp8_frames.h"
#include "tests/support/fine_detail.h"
#include "tests/support/log_text.h"

using talvek::testing::garbage_frame;
using talvek::testing::EncodedStream;
using talvek::testing::Encoder;
using talvek::testing::psnr_bgr;
using talvek::testing::reference_bgra;
using talvek::VideoCodec;
using talvek::client::VideoDecoder;
using talvek::testing::count_of;

namespace {

// Lowest peak signal-to-noise ratio, in dB, a converted picture may have against the reference
// picture.
constexpr double MIN_PSNR = 30.0;

// A VP8 keyframe's size fields (bytes 6 to 9: 14 bits of width, then of
// height, each under 2 scaling bits) rewritten to announce another size.
std::vector<uint8_t> vp8_keyframe_announcing(std::vector<uint8_t> keyframe, int width,
                                             int height) {
    // Bit 0 of a VP8 frame tag is clear on keyframes, and only keyframes carry the size fields
    // rewritten here.
    EXPECT_GE(keyframe.size(), 10u);
    EXPECT_EQ(keyframe[0] & 1, 0) << "not a keyframe";
    // The low byte comes first, then the upper six bits with the two scaling bits cleared. For
    // example, 16000 (0x3E80) is written as 0x80 and then 0x3E.
    keyframe[6] = static_cast<uint8_t>(width & 0xFF);
    keyframe[7] = static_cast<uint8_t>((width >> 8) & 0x3F);
    keyframe[8] = static_cast<uint8_t>(height & 0xFF);
    keyframe[9] = static_cast<uint8_t>((height >> 8) & 0x3F);
    return keyframe;
}

// On Linux, ru_maxrss is the peak resident set in kilobytes. It never falls, so the difference
// between two readings shows how far the code in between raised the peak.
long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class VideoDecoderStream : public ::testing::TestWithParam<Encoder> {};

// Each packet of a 320x240 stream is decoded and then converted down to 160x120. Each one must
// give a picture without asking for a keyframe and must come close to its reference frame.
TEST_P(VideoDecoderStream, EveryFrameGivesItsOwnPictureAtTheTargetSize) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(GetParam(), 320, 240, 6, stream));
    VideoDecoder decoder;
    const VideoCodec codec = GetParam() == Encoder::Vp8 ? VideoCodec::VP8 : VideoCodec::H264;
    ASSERT_TRUE(decoder.open(codec, 160, 120));
    std::vector<uint8_t> picture(160 * 120 * 4);
    // With nothing decoded yet, conversion has no source and must fail.
    EXPECT_FALSE(decoder.convert_last_picture(picture)) << "nothing decoded yet";
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        const VideoDecoder::FrameResult r = decoder.decode(stream.packets[i]);
        EXPECT_TRUE(r.picture) << i;
        EXPECT_FALSE(r.keyframe_wanted) << i;
        ASSERT_TRUE(decoder.convert_last_picture(picture)) << i;
        EXPECT_GT(psnr_bgr(picture, reference_bgra(stream, i, 160, 120)), MIN_PSNR) << i;
    }
}

// Runs the stream test once for VP8 and once for H.264.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoderStream, ::testing::Values(Encoder::Vp8, Encoder::H264));

// A window smaller than the stream gets pictures of its own size, each pixel
// the average of the stream's pixels under it: compared with the exact area
// average of the picture converted at the stream's size.
TEST(VideoDecoder, PictureShrunkForASmallerWindowAveragesTheAreaUnderEachPixel) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 320, 240, 1, stream, true));
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(VideoCodec::VP8, 320, 240));
    ASSERT_TRUE(decoder.decode(stream.packets[0]).picture);
    std::vector<uint8_t> whole(320 * 240 * 4);
    ASSERT_TRUE(decoder.convert_last_picture(whole));

    std::vector<uint8_t> buffer(whole.size());
    // The sizes cover exact halving and quartering, a non-integer ratio (320/117 ≈ 2.74) and a
    // shrink in only one direction (320x61).
    for (const talvek::PictureSize size : {talvek::PictureSize{160, 120},
                                           talvek::PictureSize{80, 60},
                                           talvek::PictureSize{117, 83},
                                           talvek::PictureSize{320, 61}}) {
        ASSERT_TRUE(decoder.convert_last_picture(buffer, size));
        const size_t bytes = static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4;
        // Only the first width × height × 4 bytes are compared, for example 38,844 bytes for
        // 117x83. The rest of the buffer is ignored.
        const std::vector<uint8_t> shrunk(buffer.begin(), buffer.begin() + static_cast<long>(bytes));
        std::vector<uint8_t> ideal(bytes);
        const std::vector<double> average =
            talvek::testing::area_average(whole, 320, 240, size.width, size.height);
        // Adding 0.5 before truncating rounds each exact average to the nearest byte.
        for (size_t i = 0; i < bytes; ++i) ideal[i] = static_cast<uint8_t>(average[i] + 0.5);
        // Bicubic or bilinear filters score 22 to 37 dB here.
        EXPECT_GT(psnr_bgr(shrunk, ideal), 42.0) << size.width << "x" << size.height;
    }

    // Never larger than the stream, never past the end of the buffer.
    EXPECT_FALSE(decoder.convert_last_picture(buffer, {321, 240}));
    // A zero width is refused, as well as a size wider than the stream.
    EXPECT_FALSE(decoder.convert_last_picture(buffer, {0, 10}));
    std::vector<uint8_t> small(100 * 100 * 4 - 1);
    // A buffer one byte short of 100x100 BGRA (39,999 bytes) must be refused instead of overrun.
    EXPECT_FALSE(decoder.convert_last_picture(small, {100, 100}));
}

// Across 61 undecodable frames, a keyframe is asked for at the 1st, 31st and 61st failure, that
// is, whenever the run length minus one is a multiple of 30. Only five send_packet errors reach
// stderr, however long the run.
TEST(VideoDecoder, ErrorRunAsksAtItsFirstErrorAndEveryThirtiethAndLogsFive) {
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(VideoCodec::VP8, 64, 64));
    testing::internal::CaptureStderr();
    std::vector<int> asked_at;
    for (int i = 1; i <= 61; ++i) {
        const VideoDecoder::FrameResult r = decoder.decode(garbage_frame());
        EXPECT_FALSE(r.picture);
        if (r.keyframe_wanted) asked_at.push_back(i);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(asked_at, (std::vector<int>{1, 31, 61}));
    EXPECT_EQ(count_of(err, "[VideoReceiver] VP8 send_packet error: "), 5u) << err;
    // The error run counts consecutive frames that gave no picture.
    EXPECT_EQ(decoder.error_run(), 61u);

    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 64, 64, 1, stream));
    EXPECT_TRUE(decoder.decode(stream.packets[0]).picture);
    EXPECT_EQ(decoder.error_run(), 0u) << "a picture ends the run";
}

// Closing a decoder that was never opened, opening one that is already open, and closing twice
// must all succeed. Afterwards the decoder is neither open nor holding a picture.
TEST(VideoDecoder, CloseIsSafeTwiceAndOpenAgainWorks) {
    VideoDecoder decoder;
    decoder.close();
    ASSERT_TRUE(decoder.open(VideoCodec::H264, 64, 64));
    EXPECT_TRUE(decoder.is_open());
    ASSERT_TRUE(decoder.open(VideoCodec::VP8, 64, 64)) << "open closes first";
    decoder.close();
    decoder.close();
    EXPECT_FALSE(decoder.is_open());
    EXPECT_FALSE(decoder.has_picture());
}

// ---- a size no screen share has -------------------------------------------------

TEST(VideoDecoder, KeyframeAnnouncingAHugePictureIsAnErrorAndAllocatesNothing) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 320, 240, 1, stream));
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(VideoCodec::VP8, 320, 240));
    // The peak is read just before the forged frame, so the difference covers only its decode.
    const long peak_before = peak_resident_kib();

    testing::internal::CaptureStderr();
    // Only the announced size changes to 16000x16000. The rest of the frame still holds the
    // 320x240 picture.
    const VideoDecoder::FrameResult r =
        decoder.decode(vp8_keyframe_announcing(stream.packets[0], 16000, 16000));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.picture);
    EXPECT_TRUE(r.keyframe_wanted) << "the first error of a run asks";
    // Exactly one VP8 message is logged for the refused frame.
    EXPECT_EQ(count_of(err, "[VideoReceiver] VP8 "), 1u) << err;
    EXPECT_FALSE(decoder.has_picture());
    // 16000 x 16000 in 4:2:0 alone would be 366 MiB.
    EXPECT_LT(peak_resident_kib() - peak_before, 64 * 1024) << "the decoder allocated the picture";

    // A picture of a sane size carries on.
    EXPECT_TRUE(decoder.decode(stream.packets[0]).picture);
    // The same decoder recovers with the genuine keyframe, and its picture must match the
    // reference.
    std::vector<uint8_t> picture(320 * 240 * 4);
    ASSERT_TRUE(decoder.convert_last_picture(picture));
    EXPECT_GT(psnr_bgr(picture, reference_bgra(stream, 0, 320, 240)), MIN_PSNR);
}

// An 8192-wide stream decodes and converts. An 8200-wide stream is refused at receive_frame, asks
// for a keyframe and leaves no convertible picture. An 8192-wide frame then decodes again.
TEST(VideoDecoder, PicturesUpTo8192ASideAreShownAndWiderOnesRefused) {
    EncodedStream widest;
    EncodedStream too_wide;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 8192, 16, 1, widest));
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 8200, 16, 1, too_wide));
    VideoDecoder decoder;
    // The target is 512 across, a sixteenth of 8192, at the stream's full height of 16.
    ASSERT_TRUE(decoder.open(VideoCodec::VP8, 512, 16));

    std::vector<uint8_t> picture(512 * 16 * 4);
    ASSERT_TRUE(decoder.decode(widest.packets[0]).picture) << "8192 wide is a picture to show";
    ASSERT_TRUE(decoder.convert_last_picture(picture));
    EXPECT_GT(psnr_bgr(picture, reference_bgra(widest, 0, 512, 16)), MIN_PSNR);

    testing::internal::CaptureStderr();
    const VideoDecoder::FrameResult r = decoder.decode(too_wide.packets[0]);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.picture);
    EXPECT_TRUE(r.keyframe_wanted);
    EXPECT_EQ(count_of(err, "[VideoReceiver] VP8 receive_frame error: "), 1u) << err;
    // Once a frame is refused, even the earlier 8192-wide picture can no longer be converted.
    EXPECT_FALSE(decoder.convert_last_picture(picture)) << "the refused picture was converted";

    EXPECT_TRUE(decoder.decode(widest.packets[0]).picture);
}

}  // namespace
