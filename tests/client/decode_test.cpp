// The decode thread fed with real VP8 and H.264 streams through
// handle_fragment, without a window. Hooks hold the thread or watch its
// batches; pictures are taken from the hand-over buffer as render() would.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "client/video_receiver.h"
#include "tests/client/encoded_stream.h"
#include "tests/client/vp8_frames.h"
#include "tests/support/decode_hooks.h"
#include "tests/support/log_text.h"
#include "tests/support/receiver_peer.h"
#include "tests/support/wait_until.h"
#include "tools/sender/fragmenter.h"

using talvek::testing::EncodedStream;
using talvek::testing::garbage_frame;
using talvek::testing::Encoder;
using talvek::testing::psnr_bgr;
using talvek::testing::reference_bgra;
using talvek::VideoCodec;
using talvek::client::VideoReceiver;
using talvek::testing::count_of;
using talvek::testing::wait_until;
using Peer = talvek::client::VideoReceiverTestPeer;
using namespace std::chrono_literals;

namespace {

// A decoded picture matches its source when its PSNR, in dB, is above this; "not the previous
// frame" checks require at least 5 dB less.
constexpr double MIN_PSNR = 30.0;

// Any encoder other than Vp8 maps to H264.
VideoCodec codec_for(Encoder e) { return e == Encoder::Vp8 ? VideoCodec::VP8 : VideoCodec::H264; }

const char* name_of(Encoder e) { return e == Encoder::Vp8 ? "Vp8" : "H264"; }

// A receiver without a window whose decode thread reports every batch and
// can be held at its first wait until open() is called.
class DecodeTest : public ::testing::Test {
protected:
    void TearDown() override { stop(); }

    // With held set, the thread's first before_wait spins until open() clears held_at_start or
    // stop clears running, so any number of frames can queue before the first batch.
    bool bring_up(int width, int height, VideoCodec codec, bool held = false) {
        held_at_start = held;
        hooks.before_wait = [this] {
            // exchange makes sure only the very first wait can be held; every later wait returns
            // at once.
            if (!first_wait.exchange(false)) return;
            while (held_at_start && Peer::running(receiver)) std::this_thread::sleep_for(1ms);
        };
        // Runs on the decode thread, so batches is guarded by the mutex that batches_seen also
        // takes.
        hooks.on_batch = [this](const std::vector<VideoReceiver::EncodedFrame>& batch) {
            std::lock_guard lock(batches_mutex);
            batches.push_back(batch);
        };
        hooks.after_frame = [this](size_t index) {
            ++frames_decoded;
            if (after_frame) after_frame(index);
        };
        // batches_done counts every finished batch and is what feed_and_wait waits on; hand_overs
        // counts only batches that handed a picture over.
        hooks.after_batch = [this](bool handed_over) {
            if (handed_over) ++hand_overs;
            ++batches_done;
        };
        // The hooks are all in place before init starts the decode thread that calls them.
        return receiver.init_without_window(width, height, codec);
    }

    void open() { held_at_start = false; }

    // The output of stop, including the join message, is kept for tests to inspect.
    void stop() {
        testing::internal::CaptureStdout();
        receiver.stop();
        stop_output = testing::internal::GetCapturedStdout();
    }

    // Cuts an encoded frame into fragments and feeds them in order.
    void feed_frame(const std::vector<uint8_t>& frame) {
        // Each frame gets a fresh id from next_id, so its fragments are never mixed with those of
        // an earlier frame.
        std::vector<talvek::tools::Datagram> datagrams;
        ASSERT_TRUE(talvek::tools::cut_into_fragments(next_id++, frame.data(), frame.size(), {},
                                                      datagrams));
        for (const auto& d : datagrams) {
            receiver.handle_fragment(d.data(), static_cast<int>(d.size()));
        }
    }

    // Feeds one frame and waits until its batch is done.
    void feed_and_wait(const std::vector<uint8_t>& frame) {
        // The count is read before feeding, so the wait ends only when a later batch finishes.
        const int before = batches_done;
        feed_frame(frame);
        ASSERT_TRUE(wait_until([&] { return batches_done > before; })) << "batch never finished";
    }

    std::vector<std::vector<VideoReceiver::EncodedFrame>> batches_seen() {
        std::lock_guard lock(batches_mutex);
        return batches;
    }

    talvek::testing::DecodeHooks hooks;  // set before bring-up, used by the thread
    // Declared after hooks, so hooks is built before the observer is taken from it; members are
    // initialised in declaration order.
    VideoReceiver receiver{{.decode_observer = hooks.observer()}};
    uint32_t next_id = 1;
    std::atomic<bool> held_at_start{false};
    std::atomic<bool> first_wait{true};
    std::atomic<int> frames_decoded{0};
    std::atomic<int> hand_overs{0};
    std::atomic<int> batches_done{0};
    // Read by the decode thread without a lock, so it must be set before any frame is fed.
    std::function<void(size_t)> after_frame;  // set before frames are fed
    std::mutex batches_mutex;
    std::vector<std::vector<VideoReceiver::EncodedFrame>> batches;
    std::string stop_output;
};

// ---- clean streams ---------------------------------------------------------

class CleanStreamTest : public DecodeTest, public ::testing::WithParamInterface<Encoder> {};

TEST_P(CleanStreamTest, EveryPictureMatchesItsSource) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(GetParam(), 320, 240, 8, stream));
    ASSERT_TRUE(bring_up(320, 240, codec_for(GetParam())));

    testing::internal::CaptureStderr();
    // Each frame's picture is waited for before the next is fed, so every picture can be matched
    // to its own source.
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        feed_frame(stream.packets[i]);
        std::vector<uint8_t> picture;
        ASSERT_TRUE(Peer::wait_for_picture(receiver, picture)) << "no picture for frame " << i;
        ASSERT_EQ(picture.size(), 320u * 240u * 4u);
        EXPECT_GT(psnr_bgr(picture, reference_bgra(stream, i, 320, 240)), MIN_PSNR)
            << "frame " << i;
        if (i > 0) {
            // The picture is this frame's, not the one before it.
            EXPECT_LT(psnr_bgr(picture, reference_bgra(stream, i - 1, 320, 240)), MIN_PSNR - 5)
                << "frame " << i;
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // A clean stream produces no receiver log lines at all.
    EXPECT_EQ(count_of(err, "[VideoReceiver]"), 0u) << err;
    EXPECT_FALSE(receiver.needs_keyframe_request()) << "a clean stream asks for nothing";
}

TEST_P(CleanStreamTest, BatchShowsItsNewestPicture) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(GetParam(), 320, 240, 5, stream));
    // Held, so all five frames queue before the thread wakes and arrive as one batch.
    ASSERT_TRUE(bring_up(320, 240, codec_for(GetParam()), /*held=*/true));

    testing::internal::CaptureStderr();
    for (const auto& packet : stream.packets) feed_frame(packet);
    open();
    ASSERT_TRUE(wait_until([&] { return batches_done >= 1; }));
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(batches_seen().size(), 1u);
    EXPECT_EQ(batches_seen()[0].size(), 5u);
    EXPECT_EQ(frames_decoded, 5);
    // All five frames are decoded, but only the newest is converted and handed over.
    EXPECT_EQ(hand_overs, 1) << "one conversion per batch";

    std::vector<uint8_t> picture;
    ASSERT_TRUE(Peer::take_picture(receiver, picture));
    EXPECT_GT(psnr_bgr(picture, reference_bgra(stream, 4, 320, 240)), MIN_PSNR);
    // The hand-over shows frame 4, not frame 3.
    EXPECT_LT(psnr_bgr(picture, reference_bgra(stream, 3, 320, 240)), MIN_PSNR - 5);
    EXPECT_EQ(count_of(err, "[VideoReceiver]"), 0u) << err;
    EXPECT_FALSE(receiver.needs_keyframe_request());
}

TEST_P(CleanStreamTest, EveryHandOverTellsThePictureCallbackOnceThePictureIsReady) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(GetParam(), 320, 240, 3, stream));
    ASSERT_TRUE(bring_up(320, 240, codec_for(GetParam())));
    std::atomic<int> calls{0};
    std::atomic<bool> ready_at_every_call{true};
    // The callback checks at each call that the picture is already marked new.
    receiver.set_picture_callback([&] {
        ++calls;
        if (!receiver.has_new_picture()) ready_at_every_call = false;
    });

    for (const auto& packet : stream.packets) {
        feed_and_wait(packet);
        std::vector<uint8_t> picture;
        // Taking the picture clears the new-picture state, so the check in the next call means
        // something.
        ASSERT_TRUE(Peer::take_picture(receiver, picture));  // as render() would
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(hand_overs, 3);
    EXPECT_TRUE(ready_at_every_call) << "the callback ran before the picture was in place";

    // An empty function removes the callback.
    receiver.set_picture_callback({});
    feed_and_wait(stream.packets[0]);
    EXPECT_EQ(calls, 3) << "a removed callback is not called";
}

INSTANTIATE_TEST_SUITE_P(Codecs, CleanStreamTest, ::testing::Values(Encoder::Vp8, Encoder::H264),
                         [](const ::testing::TestParamInfo<Encoder>& param_info) {
                             // Gives the instantiated tests readable names, Vp8 and H264.
                             return std::string(name_of(param_info.param));
                         });

// ---- the queue as the thread sees it ----------------------------------------

TEST_F(DecodeTest, SevenFramesBeforeTheThreadWakesGiveFramesTwoToSeven) {
    ASSERT_TRUE(bring_up(64, 64, VideoCodec::VP8, /*held=*/true));
    // Seven 10-byte frames, each filled with its number; the ring holds six, so frame 1 is
    // overwritten before the thread wakes.
    for (uint8_t k = 1; k <= 7; ++k) feed_frame(std::vector<uint8_t>(10, k));
    testing::internal::CaptureStderr();  // the frames are not VP8
    open();
    ASSERT_TRUE(wait_until([&] { return batches_done >= 1; }));
    testing::internal::GetCapturedStderr();

    const auto seen = batches_seen();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        // The batch holds frames 2 to 7 in order.
        EXPECT_EQ(seen[0][i], VideoReceiver::EncodedFrame(10, static_cast<uint8_t>(i + 2))) << i;
    }
}

TEST_F(DecodeTest, StopDuringABatchFinishesTheCurrentFrameOnly) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 160, 120, 3, stream));
    std::atomic<bool> in_batch{false};
    // Blocks the decode thread after its first frame until stop() has cleared running.
    after_frame = [&](size_t) {
        in_batch = true;
        // Hold the first frame until stop() has cleared running.
        while (Peer::running(receiver)) std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(bring_up(160, 120, VideoCodec::VP8, /*held=*/true));
    for (const auto& packet : stream.packets) feed_frame(packet);
    open();
    ASSERT_TRUE(wait_until([&] { return in_batch.load(); }));

    // stop joins the thread; the rest of the batch must be skipped, and nothing converted.
    stop();
    EXPECT_EQ(frames_decoded, 1) << "no further frame of the batch is sent";
    EXPECT_EQ(hand_overs, 0) << "no conversion after stop";
    EXPECT_EQ(batches_done, 1);
    EXPECT_NE(stop_output.find("[VideoReceiver] Decode thread joined successfully\n"),
              std::string::npos);
    // stop also closes the decoder.
    EXPECT_FALSE(Peer::decoder_open(receiver));
}

// ---- errors ------------------------------------------------------------------

TEST_F(DecodeTest, ErrorRunLogsFiveLinesAndAsksForOneKeyframe) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 160, 120, 1, stream));
    ASSERT_TRUE(bring_up(160, 120, VideoCodec::VP8));
    // One good frame first, so the error run starts from a working decoder.
    feed_and_wait(stream.packets[0]);
    ASSERT_FALSE(receiver.needs_keyframe_request());

    testing::internal::CaptureStderr();
    int requests = 0;
    for (int i = 0; i < 8; ++i) {
        feed_and_wait(garbage_frame());
        if (receiver.needs_keyframe_request()) ++requests;
    }
    std::string err = testing::internal::GetCapturedStderr();
    // Eight failures, but only the first five are logged.
    EXPECT_EQ(count_of(err, "[VideoReceiver] VP8 send_packet error: "), 5u) << err;
    EXPECT_EQ(count_of(err, "(frame 100 bytes)\n"), 5u) << err;
    // needs_keyframe_request was true after only one of the eight frames.
    EXPECT_EQ(requests, 1) << "one request, at the first error";

    // A good picture ends the run...
    std::vector<uint8_t> picture;
    // Takes the picture left from the error run, so the next take returns the good frame's own
    // picture.
    Peer::take_picture(receiver, picture);
    testing::internal::CaptureStderr();
    feed_and_wait(stream.packets[0]);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[VideoReceiver]"), 0u) << err;
    ASSERT_TRUE(Peer::take_picture(receiver, picture));
    EXPECT_GT(psnr_bgr(picture, reference_bgra(stream, 0, 160, 120)), MIN_PSNR);
    EXPECT_FALSE(receiver.needs_keyframe_request());

    // ...so the next failure logs and asks again.
    testing::internal::CaptureStderr();
    feed_and_wait(garbage_frame());
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[VideoReceiver] VP8 send_packet error: "), 1u) << err;
    EXPECT_TRUE(receiver.needs_keyframe_request());
}

// What the statistics panel reads: every frame in, through the decoder
// (with its time) or failing in it.
TEST_F(DecodeTest, StatsCountReceivedDecodedAndFailedFrames) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 160, 120, 3, stream));
    ASSERT_TRUE(bring_up(160, 120, VideoCodec::VP8));
    for (const auto& packet : stream.packets) feed_and_wait(packet);
    testing::internal::CaptureStderr();
    feed_and_wait(garbage_frame());
    feed_and_wait(garbage_frame());
    testing::internal::GetCapturedStderr();

    // 5 received is the 3 good frames plus the 2 garbage ones.
    const talvek::client::StreamTotals totals = receiver.stats().totals();
    EXPECT_EQ(totals.frames_received, 5u);
    EXPECT_EQ(totals.frames_decoded, 3u);
    EXPECT_EQ(totals.decoder_errors, 2u);
    EXPECT_EQ(totals.frames_timed_out + totals.frames_overtaken + totals.frames_evicted, 0u);
    EXPECT_EQ(receiver.stats().take_durations().decode_us.size(), 3u)
        << "a time for each picture decoded";
    // take_durations empties what it returns, so a second call finds nothing.
    EXPECT_TRUE(receiver.stats().take_durations().decode_us.empty()) << "taken once";
}

TEST_F(DecodeTest, LongErrorRunAsksAgainWhenTheKeyframeNeverComes) {
    ASSERT_TRUE(bring_up(160, 120, VideoCodec::VP8));
    testing::internal::CaptureStderr();
    std::vector<int> asked_at;
    for (int i = 1; i <= 61; ++i) {
        feed_and_wait(garbage_frame());
        if (receiver.needs_keyframe_request()) asked_at.push_back(i);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // The keyframe request comes at errors 1, 31 and 61, once per 30 errors in an unbroken run.
    EXPECT_EQ(asked_at, (std::vector<int>{1, 31, 61})) << "one request per 30 errors";
    EXPECT_EQ(count_of(err, "[VideoReceiver] VP8 send_packet error: "), 5u) << "still five lines";
}

TEST_F(DecodeTest, FailedLastFrameShowsThePreviousPictureAgain) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 160, 120, 1, stream));
    ASSERT_TRUE(bring_up(160, 120, VideoCodec::VP8));
    feed_and_wait(stream.packets[0]);
    std::vector<uint8_t> first;
    ASSERT_TRUE(Peer::take_picture(receiver, first));

    testing::internal::CaptureStderr();
    feed_and_wait(garbage_frame());
    testing::internal::GetCapturedStderr();
    std::vector<uint8_t> again;
    ASSERT_TRUE(Peer::take_picture(receiver, again));
    // The failed frame's batch hands the previous picture over again, byte for byte.
    EXPECT_EQ(again, first);
}

// ---- picture size -------------------------------------------------------------

TEST_F(DecodeTest, FullHdPicturesAreScaledToTheReceiverSize) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 1920, 1080, 2, stream));
    // The stream is 1920x1080 but the receiver is 1280x720, so each picture is scaled down.
    ASSERT_TRUE(bring_up(1280, 720, VideoCodec::VP8));
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        feed_frame(stream.packets[i]);
        std::vector<uint8_t> picture;
        ASSERT_TRUE(Peer::wait_for_picture(receiver, picture));
        ASSERT_EQ(picture.size(), 1280u * 720u * 4u);
        EXPECT_GT(psnr_bgr(picture, reference_bgra(stream, i, 1280, 720)), MIN_PSNR) << i;
    }
}

TEST_F(DecodeTest, PictureSizeChangeMidStreamGetsANewScaler) {
    EncodedStream large;
    EncodedStream small;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 320, 240, 1, large));
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 160, 96, 2, small));
    ASSERT_TRUE(bring_up(320, 240, VideoCodec::VP8));

    std::vector<uint8_t> picture;
    feed_frame(large.packets[0]);
    ASSERT_TRUE(Peer::wait_for_picture(receiver, picture));
    EXPECT_GT(psnr_bgr(picture, reference_bgra(large, 0, 320, 240)), MIN_PSNR);

    // The sender restarts at a smaller size with a keyframe.
    for (size_t i = 0; i < small.packets.size(); ++i) {
        feed_frame(small.packets[i]);
        ASSERT_TRUE(Peer::wait_for_picture(receiver, picture));
        // The 160x96 pictures are scaled up to the receiver's 320x240.
        EXPECT_GT(psnr_bgr(picture, reference_bgra(small, i, 320, 240)), MIN_PSNR) << i;
    }
    // And back up again.
    feed_frame(large.packets[0]);
    ASSERT_TRUE(Peer::wait_for_picture(receiver, picture));
    EXPECT_GT(psnr_bgr(picture, reference_bgra(large, 0, 320, 240)), MIN_PSNR);
}

// ---- codec choice ---------------------------------------------------------------

TEST_F(DecodeTest, OnlyCodecValueOneOpensH264) {
    // Every value tried other than VideoCodec::H264 opens the VP8 decoder.
    for (int value : {0, 2, 3, 255}) {
        VideoReceiver r;
        ASSERT_TRUE(r.init_without_window(64, 64, static_cast<VideoCodec>(value)));
        EXPECT_EQ(Peer::codec_id(r), AV_CODEC_ID_VP8) << value;
        testing::internal::CaptureStdout();
        // The stdout output of stop is captured only to keep it out of the test log.
        r.stop();
        testing::internal::GetCapturedStdout();
    }
    VideoReceiver r;
    ASSERT_TRUE(r.init_without_window(64, 64, VideoCodec::H264));
    EXPECT_EQ(Peer::codec_id(r), AV_CODEC_ID_H264);
    testing::internal::CaptureStdout();
    r.stop();
    testing::internal::GetCapturedStdout();
}

TEST_F(DecodeTest, UnknownCodecValueDecodesVp8) {
    EncodedStream stream;
    ASSERT_TRUE(talvek::testing::encode_moving_picture(Encoder::Vp8, 160, 120, 1, stream));
    // Codec value 2 still decodes a VP8 stream.
    ASSERT_TRUE(bring_up(160, 120, static_cast<VideoCodec>(2)));
    feed_frame(stream.packets[0]);
    std::vector<uint8_t> picture;
    ASSERT_TRUE(Peer::wait_for_picture(receiver, picture));
    EXPECT_GT(psnr_bgr(picture, reference_bgra(stream, 0, 160, 120)), MIN_PSNR);
}

}  // namespace
