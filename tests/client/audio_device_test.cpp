// AudioDevice against a recording stand-in for SDL (every request exactly),
// then against SDL's real dummy audio driver, which has one default device of
// each kind and plays or records silence in real time.

#include "client/audio_device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_audio_backend.h"
#include "tests/support/wait_until.h"

using talvek::testing::FakeAudioBackend;
using talvek::client::AudioDevice;
using Mode = AudioDevice::Mode;

namespace {

// Fixture that sends every SDL call made by `device` to the recording backend `sdl`, so each test
// can check the exact requests, ids and call counts.
class AudioDeviceTest : public ::testing::Test {
protected:
    // Runs before any open, so even the first request is recorded; the DummyDriverTest cases show
    // a device without set_backend reaching SDL itself.
    void SetUp() override { device.set_backend(sdl); }

    // Opens with stdout and stderr captured; returns what was printed.
    std::string open_logged(Mode mode, int rate = 48000, int channels = 2, int samples = 960,
                            bool* ok = nullptr) {
        // Both streams are captured and joined, so a test compares the whole log text whichever
        // stream a message goes to.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // A null device name asks for the default device, as request.default_device shows in the
        // first test.
        const bool opened = device.open(mode, rate, channels, samples, nullptr);
        std::string text = testing::internal::GetCapturedStdout();
        text += testing::internal::GetCapturedStderr();
        // The open result is optional; tests that only care about the log text pass nothing.
        if (ok) *ok = opened;
        return text;
    }

    // Declared before `device`, so it is destroyed after it: the device's destructor may still
    // close through this backend, and members are destroyed in reverse order of declaration.
    FakeAudioBackend sdl;
    AudioDevice device;
};

// ---- open and close ----------------------------------------------------------

TEST_F(AudioDeviceTest, OpenAsksForExactlyThatFormatAndStartsPlaying) {
    bool ok = false;
    // The log line gives rate, channel count and buffer size in that order.
    EXPECT_EQ(open_logged(Mode::Playback, 48000, 2, 960, &ok),
              "[Audio] Opened playback device: 48000 Hz, 2 ch, 960 samples\n");
    EXPECT_TRUE(ok);
    // ASSERT rather than EXPECT, so the index into opens below is known to be valid.
    ASSERT_EQ(sdl.opens.size(), 1u);
    const auto& request = sdl.opens[0];
    EXPECT_TRUE(request.default_device);
    EXPECT_EQ(request.iscapture, 0);
    EXPECT_EQ(request.allowed_changes, 0) << "SDL must convert to exactly this format";
    EXPECT_EQ(request.desired.freq, 48000);
    EXPECT_EQ(request.desired.format, 0x8010) << "AUDIO_S16LSB";
    EXPECT_EQ(request.desired.channels, 2);
    EXPECT_EQ(request.desired.samples, 960);
    EXPECT_EQ(request.desired.callback, nullptr) << "queue mode";
    EXPECT_EQ(request.desired.userdata, nullptr);
    EXPECT_EQ(sdl.pauses, std::vector<int>{0}) << "un-paused right after the open";
}

// obtained_instead makes the backend report a spec other than the one requested; the log must show
// 44100 Hz, 1 ch and 1024 samples, not the 48000/2/960 that open_logged asks for.
TEST_F(AudioDeviceTest, OpenLogsWhatSdlGaveNotWhatWasAsked) {
    SDL_AudioSpec obtained{};
    obtained.freq = 44100;
    obtained.channels = 1;
    obtained.samples = 1024;
    sdl.obtained_instead = obtained;
    EXPECT_EQ(open_logged(Mode::Capture),
              "[Audio] Opened capture device: 44100 Hz, 1 ch, 1024 samples\n");
    // Capture mode sets iscapture to 1, where playback set it to 0.
    EXPECT_EQ(sdl.opens[0].iscapture, 1);
}

// SDL_AudioSpec keeps channels in an 8-bit field and samples in a 16-bit one, so 258 becomes 258 -
// 256 = 2 and 66496 becomes 66496 - 65536 = 960.
TEST_F(AudioDeviceTest, ChannelsAndBufferSizeAreTruncatedToTheirFields) {
    open_logged(Mode::Playback, 48000, 256 + 2, 65536 + 960);
    EXPECT_EQ(sdl.opens[0].desired.channels, 2);
    EXPECT_EQ(sdl.opens[0].desired.samples, 960);
}

// A non-null name turns off the default-device request and is passed through as it stands.
TEST_F(AudioDeviceTest, NamedDeviceIsAskedForByName) {
    testing::internal::CaptureStdout();
    device.open(Mode::Playback, 48000, 2, 960, "Headphones");
    // The log text is dropped; only the recorded request matters here.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(sdl.opens[0].default_device);
    EXPECT_EQ(sdl.opens[0].name, "Headphones");
}

// next_id 0 makes the backend's open return 0, SDL's failure value, and the log line carries the
// backend's error text.
TEST_F(AudioDeviceTest, FailedOpenLogsSdlsReasonAndStaysClosedWithTheNewMode) {
    sdl.next_id = 0;
    bool ok = true;
    EXPECT_EQ(open_logged(Mode::Capture, 48000, 2, 960, &ok),
              "[Audio] Failed to open device: no such device\n");
    EXPECT_FALSE(ok);
    // A failed open makes no pause call, unlike a successful one.
    EXPECT_TRUE(sdl.pauses.empty());

    // Closed: nothing reaches SDL.
    sdl.pending_bytes = 100;
    short out[8];
    // Even with 100 bytes pending, a closed device returns 0 and sends nothing to the backend; the
    // checks below confirm that no call of any kind reached it.
    EXPECT_EQ(device.read_samples(out, 8), 0);
    EXPECT_EQ(device.get_queued_size(), 0u);
    device.clear_queue();
    device.pause(true);
    device.close();
    EXPECT_TRUE(sdl.dequeue_requests.empty());
    EXPECT_EQ(sdl.clears, 0);
    EXPECT_TRUE(sdl.pauses.empty());
    EXPECT_TRUE(sdl.closed.empty());

    // The mode asked for was kept: once a capture device opens, reads work.
    sdl.next_id = 9;
    open_logged(Mode::Capture);
    // pending_bytes is still 100, enough for the 8 values (16 bytes) asked for, so the read
    // returns them all.
    EXPECT_EQ(device.read_samples(out, 8), 8);
}

// The first open gets the backend's first id, 7, as the closed list shows; with next_id set to 8,
// the second open must close device 7 before it opens the new one.
TEST_F(AudioDeviceTest, SecondOpenClosesTheFirstDevice) {
    open_logged(Mode::Playback);
    sdl.next_id = 8;
    open_logged(Mode::Capture);
    // Exactly the first id is closed, once.
    EXPECT_EQ(sdl.closed, std::vector<SDL_AudioDeviceID>{7});
    EXPECT_EQ(sdl.opens.size(), 2u);
}

TEST_F(AudioDeviceTest, CloseIsSafeTwiceAndTheDestructorClosesWhatIsOpen) {
    open_logged(Mode::Playback);
    device.close();
    device.close();
    // The second close finds nothing open, so the closed list still holds a single id.
    EXPECT_EQ(sdl.closed, std::vector<SDL_AudioDeviceID>{7});

    // A separate backend outlives the scoped device, so its closed list can still be read after
    // the destructor has run.
    FakeAudioBackend other;
    {
        AudioDevice scoped;
        scoped.set_backend(other);
        testing::internal::CaptureStdout();
        scoped.open(Mode::Playback, 48000, 2, 960, nullptr);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(other.closed, std::vector<SDL_AudioDeviceID>{7});
}

// ---- samples in and out ------------------------------------------------------

TEST_F(AudioDeviceTest, WriteQueuesTwoBytesPerValue) {
    open_logged(Mode::Playback);
    std::vector<short> frame(1920);
    // The values run from -960 to 959, so negative values and both bytes of each value are checked
    // end to end.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<short>(i - 960);
    device.write_samples(frame.data(), 1920);
    // One queue call of 1920 values × 2 bytes = 3840 bytes.
    EXPECT_EQ(sdl.queue_calls, std::vector<uint32_t>{3840});
    EXPECT_EQ(sdl.queued_values, frame);
    EXPECT_EQ(device.get_queued_size(), 3840u);
}

// Writes to a capture device and reads from a playback device return early without a backend call.
TEST_F(AudioDeviceTest, EachKindRefusesTheOtherKindsTransfer) {
    short values[4] = {1, 2, 3, 4};
    open_logged(Mode::Capture);
    device.write_samples(values, 4);
    EXPECT_TRUE(sdl.queue_calls.empty()) << "no writes to a capture device";

    open_logged(Mode::Playback);
    sdl.pending_bytes = 8;
    EXPECT_EQ(device.read_samples(values, 4), 0);
    EXPECT_TRUE(sdl.dequeue_requests.empty()) << "no reads from a playback device";
    // 8 bytes are pending, so dropping 8 on the playback device returns all 8.
    EXPECT_EQ(device.drop_queued_bytes(8), 8u) << "dropping is for playback";
}

// Zero and negative counts are both treated as nothing to queue.
TEST_F(AudioDeviceTest, WriteWithoutValuesQueuesNothing) {
    open_logged(Mode::Playback);
    short value = 1;
    device.write_samples(&value, 0);
    device.write_samples(&value, -1);
    EXPECT_TRUE(sdl.queue_calls.empty());
}

TEST_F(AudioDeviceTest, ReadMovesWholeValuesOnly) {
    open_logged(Mode::Capture);
    short out[16] = {};

    sdl.pending_bytes = 3;  // one value and a stray byte
    // 3 bytes hold 3 / 2 = 1 whole value, so only 2 bytes are asked for and the stray byte stays
    // queued.
    EXPECT_EQ(device.read_samples(out, 16), 1);
    EXPECT_EQ(sdl.dequeue_requests, std::vector<uint32_t>{2});

    sdl.dequeue_requests.clear();
    sdl.pending_bytes = 1;
    // One byte is less than a value, so no dequeue request is made at all.
    EXPECT_EQ(device.read_samples(out, 16), 0);
    sdl.pending_bytes = 0;
    EXPECT_EQ(device.read_samples(out, 16), 0);
    EXPECT_TRUE(sdl.dequeue_requests.empty()) << "nothing to move, nothing asked";
}

TEST_F(AudioDeviceTest, ReadTakesNoMoreThanAskedFor) {
    open_logged(Mode::Capture);
    short out[16] = {};
    sdl.pending_bytes = 200;
    // 200 bytes pending would hold 100 values, but the request is capped at the 10 asked for, 20
    // bytes.
    EXPECT_EQ(device.read_samples(out, 10), 10);
    EXPECT_EQ(sdl.dequeue_requests, std::vector<uint32_t>{20});
    // Zero and negative counts return 0 before asking the backend anything.
    EXPECT_EQ(device.read_samples(out, 0), 0);
    EXPECT_EQ(device.read_samples(out, -5), 0);
    EXPECT_EQ(sdl.dequeue_requests.size(), 1u);
}

// ---- queue management --------------------------------------------------------

TEST_F(AudioDeviceTest, DropAsksForAtMost4096BytesAtATime) {
    // Dropping 10000 bytes takes three requests: 4096 + 4096 + 1808 = 10000.
    open_logged(Mode::Playback);
    sdl.pending_bytes = 20000;
    EXPECT_EQ(device.drop_queued_bytes(10000), 10000u);
    EXPECT_EQ(sdl.dequeue_requests, (std::vector<uint32_t>{4096, 4096, 1808}));
    // Only what was dropped leaves the queue: 20000 - 10000.
    EXPECT_EQ(sdl.pending_bytes, 10000u);
}

TEST_F(AudioDeviceTest, DropStopsAtTheFirstShortAnswer) {
    // With 5000 pending, the second request for 4096 gets only 904 back; that short answer ends
    // the loop, for a total of 4096 + 904 = 5000.
    open_logged(Mode::Playback);
    sdl.pending_bytes = 5000;
    EXPECT_EQ(device.drop_queued_bytes(10000), 5000u);
    EXPECT_EQ(sdl.dequeue_requests, (std::vector<uint32_t>{4096, 4096}));

    sdl.dequeue_requests.clear();
    // On an empty queue the first request returns 0 and the loop ends after that one request.
    EXPECT_EQ(device.drop_queued_bytes(10000), 0u);
    EXPECT_EQ(sdl.dequeue_requests, std::vector<uint32_t>{4096}) << "empty: one request";
}

TEST_F(AudioDeviceTest, DropOfNothingDoesNotTouchSdl) {
    open_logged(Mode::Playback);
    sdl.pending_bytes = 100;
    // A drop of 0 returns before any request, even with bytes pending.
    EXPECT_EQ(device.drop_queued_bytes(0), 0u);
    EXPECT_TRUE(sdl.dequeue_requests.empty());
}

TEST_F(AudioDeviceTest, ClearAndPauseReachAnOpenDevice) {
    open_logged(Mode::Playback);
    sdl.pending_bytes = 64;
    device.clear_queue();
    EXPECT_EQ(sdl.clears, 1);
    // Clearing empties the backend's pending bytes, so the queued size reads 0.
    EXPECT_EQ(device.get_queued_size(), 0u);
    device.pause(true);
    device.pause(false);
    // The leading 0 comes from the un-pause done by open, then the two explicit calls.
    EXPECT_EQ(sdl.pauses, (std::vector<int>{0, 1, 0}));
}

// ---- device lists ------------------------------------------------------------

TEST(AudioDeviceList, NamesInIndexOrderWithoutTheNamelessOnes) {
    // Static listing takes the backend as an argument instead of using a device instance.
    FakeAudioBackend sdl;
    sdl.count = 4;
    // Index 1 has no name; it is skipped in the result but still asked for below.
    sdl.names = {"Speakers", nullptr, "Headphones", "HDMI"};
    EXPECT_EQ(AudioDevice::list_devices(Mode::Playback, sdl),
              (std::vector<std::string>{"Speakers", "Headphones", "HDMI"}));
    // The count request carries the iscapture flag, 0 for playback.
    EXPECT_EQ(sdl.count_requests, std::vector<int>{0});
    // Every index from 0 to count-1 is asked, each with the playback flag 0.
    EXPECT_EQ(sdl.name_requests, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));

    sdl.name_requests.clear();
    sdl.count = 1;
    AudioDevice::list_devices(Mode::Capture, sdl);
    // Capture listing passes 1 as the flag.
    EXPECT_EQ(sdl.name_requests, (std::vector<std::pair<int, int>>{{0, 1}}));
}

// A count of -1, SDL's error value, gives an empty list without any name request.
TEST(AudioDeviceList, UncountableDevicesGiveAnEmptyList) {
    FakeAudioBackend sdl;
    sdl.count = -1;
    EXPECT_TRUE(AudioDevice::list_devices(Mode::Playback, sdl).empty());
    EXPECT_TRUE(sdl.name_requests.empty());
}

// ---- SDL's dummy audio driver -----------------------------------------------

class DummyDriverTest : public ::testing::Test {
protected:
    // SDL_AUDIODRIVER has to be set before SDL_Init for the dummy driver to be chosen; setenv with
    // 1 overwrites any value already set.
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    // SDL is shut down after each test, so audio is not left initialised for later tests such as
    // the one that checks SDL_WasInit.
    void TearDown() override { SDL_Quit(); }
};

TEST_F(DummyDriverTest, PlaybackGetsTheExactFormatAskedFor) {
    AudioDevice device;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(device.open(Mode::Playback, 48000, 2, 960, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Audio] Opened playback device: 48000 Hz, 2 ch, 960 samples\n");

    // Held, so that SDL's audio thread leaves the queue alone.
    device.pause(true);
    // The queue is emptied first, so the size checked below comes from this write alone.
    device.clear_queue();
    const std::vector<short> frame(1920, 100);
    device.write_samples(frame.data(), 1920);
    // 1920 values × 2 bytes each.
    EXPECT_EQ(device.get_queued_size(), 3840u);

    // SDL2 dequeues from capture devices only: a playback queue is not trimmed.
    EXPECT_EQ(device.drop_queued_bytes(10000), 0u);
    EXPECT_EQ(device.get_queued_size(), 3840u);

    device.clear_queue();
    EXPECT_EQ(device.get_queued_size(), 0u);
    // After close, the queued size reads 0, as it does on a device that was never opened.
    device.close();
    EXPECT_EQ(device.get_queued_size(), 0u);
}

TEST_F(DummyDriverTest, PlaybackQueueDrainsWhileRunning) {
    AudioDevice device;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(device.open(Mode::Playback, 48000, 2, 960, nullptr));
    testing::internal::GetCapturedStdout();
    const std::vector<short> frame(1920, 0);
    device.write_samples(frame.data(), 1920);
    // Polls every 5 ms for up to 5 s while the driver plays the queue out in real time.
    talvek::testing::wait_until([&] { return device.get_queued_size() == 0; },
                                std::chrono::seconds(5), std::chrono::milliseconds(5));
    EXPECT_EQ(device.get_queued_size(), 0u) << "not paused: SDL plays what is queued";
}

TEST_F(DummyDriverTest, CaptureRecordsSilenceInRealTime) {
    AudioDevice device;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(device.open(Mode::Capture, 48000, 1, 480, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Audio] Opened capture device: 48000 Hz, 1 ch, 480 samples\n");

    // The buffer is pre-filled with 123, so any value that is not overwritten with silence fails
    // the zero check.
    std::vector<short> out(4800, 123);
    int got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The dummy driver records in real time, so reads are retried until some samples arrive or 5 s
    // pass.
    while (got == 0 && std::chrono::steady_clock::now() < deadline) {
        got = device.read_samples(out.data(), static_cast<int>(out.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(got, 0);
    // Silence is all zeros; the index is reported on failure.
    for (int i = 0; i < got; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 0) << i;
}

TEST_F(DummyDriverTest, ListsTheOneDeviceOfEachKind) {
    // A driver with a default device only lists it under SDL's generic name.
    EXPECT_EQ(AudioDevice::list_devices(Mode::Playback),
              std::vector<std::string>{"System audio output device"});
    EXPECT_EQ(AudioDevice::list_devices(Mode::Capture),
              std::vector<std::string>{"System audio capture device"});
}

TEST(AudioDeviceWithoutSdl, ListingBeforeSdlAudioStartsIsEmpty) {
    // Relies on every DummyDriverTest having called SDL_Quit in TearDown.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_TRUE(AudioDevice::list_devices(Mode::Playback).empty()) << "SDL cannot count: -1";
}

}  // namespace
