// The main loop's handlers driven without a window: quit and close, the
// keyframe request to the host application, draining the socket, and the
// view and bar controls that need a window doing nothing. The receiver runs
// without SDL objects, with a hand-moved clock.

#include "player/player_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "client/video_receiver.h"
#include "common/media_header.h"
#include "common/udp_socket.h"
#include "tests/support/fake_audio_backend.h"
#include "tests/support/host_datagrams.h"
#include "tests/support/opus_tone.h"
#include "tests/support/receiver_peer.h"
#include "tools/sender/audio_datagram.h"
#include "tools/sender/fragmenter.h"

namespace talvek::client {

using talvek::UDPSocket;
using talvek::VideoCodec;
using namespace std::chrono_literals;

namespace {

// The receiver here has no window; its clock reads the fixture's `now`, which drop_a_frame moves
// forward.
class PlayerLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 64 x 64 VP8 receiver with no SDL objects, so window-only controls have nothing to act
        // on.
        ASSERT_TRUE(receiver.init_without_window(64, 64, VideoCodec::VP8));
        ASSERT_TRUE(player_socket.bind(0));
        ASSERT_TRUE(host.bind(0));
        args.port = player_socket.get_bound_port();
        args.parent_port = host.get_bound_port();
    }

    // stop() writes to stdout, which is captured and discarded.
    void TearDown() override {
        ::testing::internal::CaptureStdout();
        receiver.stop();
        ::testing::internal::GetCapturedStdout();
    }

    // Hands a datagram straight to the receiver, bypassing the socket and the loop.
    void feed(const talvek::tools::Datagram& d) {
        receiver.handle_fragment(d.data(), static_cast<int>(d.size()));
    }

    // Leaves frame `id` incomplete past the 250 ms limit: the receiver drops
    // it and raises a keyframe request.
    void drop_a_frame(uint32_t id) {
        const uint8_t byte = 1;
        feed(talvek::tools::make_fragment(id, 0, 2, 1, &byte, 1));
        now += 300ms;
        ::testing::internal::CaptureStderr();
        // The next frame's fragment arrives with the clock past the limit, and the receiver then
        // drops the stale one; the line it writes to stderr is captured and discarded.
        feed(talvek::tools::make_fragment(id + 1, 0, 2, 1, &byte, 1));
        ::testing::internal::GetCapturedStderr();
    }

    // Every datagram the host application has been sent so far.
    std::vector<std::string> host_received() {
        // Received as strings so the expected values can be written as text.
        return talvek::testing::received_datagrams<std::string>(host, 20ms);
    }

    // The whole event union is zeroed; window.event is written for every type, and at its default
    // 0 it changes nothing.
    static SDL_Event event_of(uint32_t type, uint8_t window_event = 0) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.window.event = window_event;
        return e;
    }

    std::chrono::steady_clock::time_point now{};
    talvek::testing::FakeAudioBackend device;  // outlives the receiver that plays on it
    // The clock option makes the receiver's frame-age checks follow `now` rather than real time.
    VideoReceiver receiver{{.clock = [this] { return now; }}};
    UDPSocket player_socket;
    UDPSocket host;
    Args args;
};

// Resizes, focus loss and key releases keep the loop running; a window-close event or SDL_QUIT
// ends it.
TEST_F(PlayerLoopTest, QuitAndCloseEndTheLoopOtherWindowEventsDoNot) {
    PlayerLoop loop(args, receiver, player_socket);
    loop.on_event(event_of(SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESIZED));
    loop.on_event(event_of(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST));
    loop.on_event(event_of(SDL_KEYUP));
    EXPECT_FALSE(loop.quit_requested());
    loop.on_event(event_of(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(loop.quit_requested());

    PlayerLoop other(args, receiver, player_socket);
    other.on_event(event_of(SDL_QUIT));
    EXPECT_TRUE(other.quit_requested());
}

// Two drops before one poll raise a single request, and the second forward call finds nothing
// left, so one KFRQ is sent and one line logged.
TEST_F(PlayerLoopTest, DroppedFrameSendsOneKfrqAndItsLogLine) {
    PlayerLoop loop(args, receiver, player_socket);
    drop_a_frame(10);
    drop_a_frame(20);  // a second cause before the poll: still one request

    ::testing::internal::CaptureStdout();
    loop.forward_keyframe_request();
    loop.forward_keyframe_request();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "[VideoPlayer] Sent keyframe request to parent (port " +
                       std::to_string(args.parent_port) + ")\n");
    EXPECT_EQ(host_received(), std::vector<std::string>{"KFRQ"});
}

// With no parent port nothing is logged or sent, and the receiver still reports a request waiting.
TEST_F(PlayerLoopTest, WithoutParentPortNothingIsSentAndTheRequestWaits) {
    args.parent_port = 0;
    PlayerLoop loop(args, receiver, player_socket);
    drop_a_frame(10);

    ::testing::internal::CaptureStdout();
    loop.forward_keyframe_request();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(host_received().empty());
    EXPECT_TRUE(receiver.needs_keyframe_request()) << "the pending flag was consumed";
}

// One hundred fragments of frame 5 that never complete arrive at once; one run_pass must read them
// all.
TEST_F(PlayerLoopTest, OnePassDrainsAPendingBurst) {
    PlayerLoop loop(args, receiver, player_socket);
    UDPSocket sender;
    ASSERT_TRUE(sender.bind(0));
    const uint8_t byte = 1;
    // A burst of fragments of frames that never complete, as a keyframe's
    // datagrams would arrive together.
    for (uint16_t i = 0; i < 100; ++i) {
        const auto d = talvek::tools::make_fragment(5, i, 1000, 1, &byte, 1);
        ASSERT_EQ(sender.send(d.data(), d.size(), "127.0.0.1", args.port),
                  static_cast<int>(d.size()));
    }
    loop.run_pass();
    char probe[64];
    // A zero-timeout recv returning 0 shows no datagram was left on the socket.
    EXPECT_EQ(player_socket.recv(probe, sizeof probe, 0), 0) << "datagrams left for later passes";
}

// Making a loop pushes its starting volume to the receiver at once, as 0 when muted; each new loop
// overrides the last.
TEST_F(PlayerLoopTest, StartingVolumeReachesTheReceiverMutedAsZero) {
    args.audio_volume = 0.4f;
    PlayerLoop loud(args, receiver, player_socket);
    EXPECT_FLOAT_EQ(talvek::client::VideoReceiverTestPeer::audio_volume(receiver), 0.4f);
    args.audio_muted = true;
    PlayerLoop muted(args, receiver, player_socket);
    EXPECT_FLOAT_EQ(talvek::client::VideoReceiverTestPeer::audio_volume(receiver), 0.0f);
}

TEST_F(PlayerLoopTest, WithoutAWindowViewControlsAndBarClicksDoNothing) {
    args.has_audio = true;
    // The clock is fixed at 1000 ms, so the bar's timing doesn't change during the test.
    PlayerLoop loop(args, receiver, player_socket, [] { return 1000u; });
    ASSERT_EQ(loop.window(), nullptr);

    SDL_Event e = event_of(SDL_KEYDOWN);
    e.key.keysym.sym = SDLK_f;
    loop.on_event(e);
    e.key.keysym.sym = SDLK_F11;
    loop.on_event(e);
    EXPECT_FALSE(loop.view_state().fullscreen);

    SDL_Event wheel = event_of(SDL_MOUSEWHEEL);
    wheel.wheel.y = 1;
    loop.on_event(wheel);
    EXPECT_EQ(loop.view_state().zoom.zoom, 1.0f);

    SDL_Event press = event_of(SDL_MOUSEBUTTONDOWN);
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 20;
    // y 10000 would be inside the band of any window, yet without a window the press still does
    // nothing.
    press.button.y = 10000;  // in the band of any window
    loop.on_event(press);
    press.button.clicks = 2;
    press.button.y = 0;
    loop.on_event(press);
    EXPECT_FALSE(loop.is_muted());
    EXPECT_FALSE(loop.view_state().fullscreen);
    EXPECT_TRUE(host_received().empty());

    // Keys that need no window still work.
    e.key.keysym.sym = SDLK_m;
    // m needs no window: it mutes and reports (muted, 1.0), 1.0 being the default volume.
    loop.on_event(e);
    EXPECT_TRUE(loop.is_muted());
    e.key.keysym.sym = SDLK_r;
    loop.on_event(e);
    // The length 9 is given because the bytes hold zeros, which a plain C-string constructor would
    // stop at.
    EXPECT_EQ(host_received(), std::vector<std::string>{std::string("AUDS\x01\x00\x00\x80\x3F", 9)});
}

// The sender's screen-audio datagram for one Opus packet, its flags byte
// replaced when `flags` is given.
talvek::tools::Datagram screen_audio_datagram(uint32_t sequence,
                                              const std::vector<uint8_t>& packet,
                                              uint8_t flags = talvek::VOICE_FLAG_SCREEN_AUDIO) {
    // The flags byte is found through MediaHeader's layout, so only that byte changes.
    auto d = talvek::tools::make_screen_audio_datagram(sequence, packet.data(), packet.size());
    d[offsetof(talvek::MediaHeader, flags)] = flags;
    return d;
}

TEST_F(PlayerLoopTest, ScreenAudioDatagramsReachThePlaybackQueue) {
    receiver.set_audio_backend(device);
    ::testing::internal::CaptureStdout();
    receiver.enable_audio(true);
    ::testing::internal::GetCapturedStdout();
    PlayerLoop loop(args, receiver, player_socket);

    talvek::testing::OpusTone tone;
    ASSERT_TRUE(tone.ready());
    const auto packet = tone.next();
    const auto audio = screen_audio_datagram(1, packet);
    loop.on_datagram(audio.data(), static_cast<int>(audio.size()));
    // One Opus packet decodes to 1920 queued values.
    EXPECT_EQ(device.queued_values.size(), 1920u) << "one 20 ms stereo frame";

    // The video bit beside the screen-audio bit changes nothing; without the
    // screen-audio bit the same bytes are a (broken) video fragment.
    const auto both = screen_audio_datagram(2, tone.next(),
                                            talvek::VOICE_FLAG_SCREEN_AUDIO | talvek::VOICE_FLAG_VIDEO);
    // With both the screen-audio and the video bit set it still goes to audio, doubling the queue
    // to 3840.
    loop.on_datagram(both.data(), static_cast<int>(both.size()));
    EXPECT_EQ(device.queued_values.size(), 3840u);
    const auto video = screen_audio_datagram(3, tone.next(), talvek::VOICE_FLAG_VIDEO);
    // Without the screen-audio bit the same bytes go down the video path, and the audio queue
    // stays at 3840.
    loop.on_datagram(video.data(), static_cast<int>(video.size()));
    EXPECT_EQ(device.queued_values.size(), 3840u);
}

// ---- drawing only when something changes ----------------------------------

TEST_F(PlayerLoopTest, PassesDrawOnlyWhenWhatTheWindowShowsWouldChange) {
    args.has_audio = true;
    uint32_t clock_ms = 1000;
    PlayerLoop loop(args, receiver, player_socket, [&] { return clock_ms; });
    loop.run_pass();
    // draw_count counts only passes that actually draw.
    EXPECT_EQ(loop.draw_count(), 1u) << "the first pass draws";
    for (int i = 0; i < 3; ++i) loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 1u) << "nothing changed";

    loop.on_event(event_of(SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED));
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 2u) << "the window asked for its contents";

    // A new volume changes the bar, so the next pass draws; setting the same volume again does
    // not.
    loop.set_volume(0.5f);
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 3u) << "the bar shows the new volume";
    loop.set_volume(0.5f);
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 3u) << "the same volume again";
    // Drains what set_volume sent to the host.
    host_received();

    // 10 s is past the 5 s start-up display, so this pass hides the bar without drawing and the
    // next draws the picture without it.
    clock_ms += 10'000;  // the bar hides at the end of this pass...
    loop.run_pass();
    EXPECT_FALSE(loop.overlay_visible());
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 4u) << "...and the next pass draws the picture without it";

    ::testing::internal::CaptureStdout();
    receiver.mark_stream_ended();
    ::testing::internal::GetCapturedStdout();
    // The stream-ended overlay is drawn by the first of these passes only.
    loop.run_pass();
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 5u) << "the stream-ended overlay, once";
}

// ---- the statistics panel --------------------------------------------------

TEST_F(PlayerLoopTest, IKeyTogglesTheStatsPanelRefreshedTwiceASecond) {
    uint32_t clock_ms = 1000;
    PlayerLoop loop(args, receiver, player_socket, [&] { return clock_ms; });
    SDL_Event i_key = event_of(SDL_KEYDOWN);
    i_key.key.keysym.sym = SDLK_i;
    loop.run_pass();
    ASSERT_EQ(loop.draw_count(), 1u);
    ASSERT_FALSE(loop.stats_shown()) << "off by default";

    loop.on_event(i_key);
    loop.run_pass();
    EXPECT_TRUE(loop.stats_shown());
    EXPECT_EQ(loop.draw_count(), 2u) << "the panel appears at once";
    ASSERT_FALSE(loop.stats_lines().empty());
    // The window shows as 0X0 because this receiver has none.
    EXPECT_EQ(loop.stats_lines()[0], "VP8 64X64  WINDOW 0X0");

    // Three datagrams read by the loop in half a second, 28 bytes each.
    const uint8_t header[28] = {};
    // Three 28-byte datagrams in half a second give 6 datagrams/s, and 3 × 28 × 8 = 672 bits per
    // 0.5 s is 1344 bit/s, shown as 1 kbit/s.
    for (int n = 0; n < 3; ++n) loop.on_datagram(header, sizeof header);
    // The panel is refreshed 500 ms after it was last drawn, not at 499.
    clock_ms += 499;
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 2u) << "not refreshed before half a second";
    clock_ms += 1;
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 3u);
    ASSERT_GE(loop.stats_lines().size(), 10u);
    EXPECT_EQ(loop.stats_lines()[9], "NETWORK 6 DATAGRAMS/S  1 KBIT/S");

    // Hiding the panel draws once more, then nothing is refreshed however much time passes.
    loop.on_event(i_key);
    loop.run_pass();
    EXPECT_FALSE(loop.stats_shown());
    EXPECT_EQ(loop.draw_count(), 4u) << "the picture again, without the panel";
    clock_ms += 2000;
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 4u) << "a hidden panel is never refreshed";
    EXPECT_TRUE(host_received().empty()) << "the key sends nothing to the host";
}

// ---- the host application gone ------------------------------------------

TEST_F(PlayerLoopTest, ParentGoneEndsTheStreamSilencesItAndKeepsTheLoopRunning) {
    receiver.set_audio_backend(device);
    ::testing::internal::CaptureStdout();
    receiver.enable_audio(true);
    ::testing::internal::GetCapturedStdout();
    // The parent check is timed from the loop's creation at 5000.
    uint32_t clock_ms = 5000;
    PlayerLoop loop(args, receiver, player_socket, [&] { return clock_ms; });
    int asked = 0;
    bool gone = false;
    loop.watch_parent([&] {
        ++asked;
        return gone;
    });

    // Asked once a second, not once a pass.
    for (uint32_t step : {400u, 500u}) {
        // At 5400 and 5900 the parent isn't asked yet; at 6000 it is asked once, and a second pass
        // at the same time doesn't ask again.
        clock_ms += step;
        loop.run_pass();
    }
    EXPECT_EQ(asked, 0);
    clock_ms += 100;
    loop.run_pass();
    loop.run_pass();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(receiver.is_stream_ended()) << "a running host sees no difference";

    talvek::testing::OpusTone tone;
    ASSERT_TRUE(tone.ready());
    const auto audio = screen_audio_datagram(1, tone.next());
    loop.on_datagram(audio.data(), static_cast<int>(audio.size()));
    ASSERT_GT(device.queued_bytes(0), 0u);

    // From now on the check reports the parent gone. At 6999 it isn't asked; at 7000 it is.
    gone = true;
    clock_ms += 999;
    loop.run_pass();
    EXPECT_EQ(asked, 1);
    clock_ms += 1;
    const uint64_t draws = loop.draw_count();
    ::testing::internal::CaptureStdout();
    // The pass that learns the parent is gone ends the stream, drops the queued sound and draws
    // the overlay before it returns.
    loop.run_pass();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[VideoReceiver] Stream marked as ended, decode thread signaled to stop\n");
    EXPECT_TRUE(receiver.is_stream_ended());
    EXPECT_EQ(device.queued_bytes(0), 0u) << "the queued sound is dropped";
    EXPECT_EQ(loop.draw_count(), draws + 1) << "the overlay is drawn in the same pass";

    // Ended once: the parent is not asked again, the window stays.
    clock_ms += 5000;
    ::testing::internal::CaptureStdout();
    // Five seconds later nothing new is logged, the parent was not asked a third time, and the
    // loop keeps running.
    loop.run_pass();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(loop.quit_requested());
    EXPECT_TRUE(host_received().empty()) << "nothing new reaches the host";
}

// Handing over a picture sends a one-byte datagram to the player's own port, so a loop waiting on
// the socket wakes up.
TEST_F(PlayerLoopTest, PictureHandedOverWakesTheWaitingLoopAndIsDrawn) {
    PlayerLoop loop(args, receiver, player_socket);
    loop.run_pass();
    ASSERT_EQ(loop.draw_count(), 1u);

    talvek::client::VideoReceiverTestPeer::hand_over_picture(receiver);
    // The wake-up is a datagram at the player's own port, too short to be media.
    char probe[64];
    // This recv consumes the first wake-up itself.
    EXPECT_EQ(player_socket.recv(probe, sizeof probe, 1000), 1);
    talvek::client::VideoReceiverTestPeer::hand_over_picture(receiver);
    // The second hand-over's wake-up is read by this pass, which draws the new picture once.
    loop.run_pass();
    EXPECT_EQ(loop.draw_count(), 2u);
    EXPECT_EQ(player_socket.recv(probe, sizeof probe, 0), 0) << "the pass read the wake-up";
    EXPECT_TRUE(host_received().empty()) << "nothing reaches the host";
}

}  // namespace

}  // namespace talvek::client
