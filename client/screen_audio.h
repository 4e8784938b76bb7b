#pragma once
// The receiver's screen audio: Opus packets in as they arrive, each decoded
// at once (the packets missing before it concealed first), the gain
// applied, the device queue's delay bounded (AudioRegulator), and queued on
// the default playback device, which SDL's audio thread plays. There is no
// jitter buffer: the device plays its queue in real time and silence when it
// runs dry. Main thread only, but for set_volume.

#include <atomic>
#include <cstdint>

#include "client/audio_device.h"
#include "client/audio_regulator.h"
#include "client/opus_decoder_wrapper.h"

namespace talvek::client {

class ScreenAudio {
public:
    static constexpr int SAMPLE_RATE = 48000;
    static constexpr int CHANNELS = 2;

    // The Opus decoder and the default playback device, once: a second call
    // while open does nothing. Failures are logged and leave audio closed.
    void open();
    // Device and decoder go, with whatever the device still had queued; the
    // volume stays. Safe when closed.
    void close();
    bool is_open() const { return audio_enabled; }
    // What the device still has queued goes unplayed; safe when closed.
    void silence();

    // For the statistics panel: what the device has queued, in ms (0 while
    // closed); 20 ms frames concealed for lost packets; pieces the delay
    // bound dropped or played faster.
    int queued_ms() const;
    uint64_t concealed_frames() const { return concealed; }
    uint64_t trimmed_pieces() const { return audio_regulator.dropped_pieces(); }
    uint64_t stretched_pieces() const { return audio_regulator.stretched_pieces(); }

    // One whole screen-audio datagram, media header included; ignored while
    // closed, bad datagrams silently. `playing` is read before every write
    // to the device: once the owner clears it (a stop, the stream's end),
    // nothing more is queued.
    void handle(const uint8_t* data, int length, const std::atomic<bool>& playing);

    // Gain: 0 silences, 1 plays unchanged. Any thread.
    void set_volume(float volume) { audio_volume.store(volume); }
    float volume() const { return audio_volume.load(); }
    // The last sequence number seen; 0 before the first packet.
    uint32_t last_sequence() const { return last_audio_seq; }

    // The SDL audio calls of the playback device go through `backend`.
    void set_backend(AudioBackend& backend) { audio_device.set_backend(backend); }

private:
    // False when `playing` cleared meanwhile.
    bool conceal_lost_frames(uint32_t lost, const std::atomic<bool>& playing);
    void queue(const short* values, int frames);

    // While audio_enabled is clear every datagram is ignored. last_audio_seq
    // 0 means no packet yet: the next one is never preceded by concealment.
    bool audio_enabled = false;
    AudioDevice audio_device;
    OpusDecoderWrapper audio_decoder;
    std::atomic<float> audio_volume{1.0f};
    uint32_t last_audio_seq = 0;
    uint64_t concealed = 0;
    // Bounds the delay the device's queue adds (drift, bursts); reset with
    // each opened device.
    AudioRegulator audio_regulator;
};

}  // namespace talvek::client
