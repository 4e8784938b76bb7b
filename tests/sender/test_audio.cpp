/*
 * Splits interleaved stereo into one channel, then measures it: a Goertzel recurrence gives the
 * amplitude of a single frequency, strongest_ladder_pitch runs that measure once per ladder step
 * and keeps the winner, and crossings and RMS are plain scans. OpusTestDecoder owns a libopus
 * decoder made at the sender's sample rate and channel count, and decode appends only the samples
 * libopus reports.
 */
#include "tests/sender/test_audio.h"

#include <opus.h>

#include <cmath>
#include <numbers>

#include "tools/sender/test_tone.h"

namespace talvek::testing {

std::vector<int16_t> channel_of(const std::vector<int16_t>& stereo, int channel) {
    std::vector<int16_t> mono;
    mono.reserve(stereo.size() / 2);
    // Starting at index `channel` and stepping by two takes every left (0) or right (1) sample.
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) {
        mono.push_back(stereo[i]);
    }
    return mono;
}

double tone_amplitude(const std::vector<int16_t>& mono, double hz) {
    if (mono.empty()) return 0.0;
    // Radians per sample; if the rate is 48000, 1000 Hz gives w ≈ 0.131.
    const double w = 2.0 * std::numbers::pi * hz / tools::AUDIO_SAMPLE_RATE;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (int16_t x : mono) {
        const double s = static_cast<double>(x) + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Squared magnitude of the bin at `hz`, from the last two states; rounding can push it
    // slightly below zero, hence the clamp.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // |X(f)| of a sine of amplitude A over N samples is A * N / 2.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(mono.size());
}

int strongest_ladder_pitch(const std::vector<int16_t>& mono) {
    int best = 0;
    double best_amplitude = -1.0;
    for (int step = 0; step < tools::TONE_STEPS; ++step) {
        const int hz = tools::TONE_BASE_HZ + step * tools::TONE_STEP_HZ;
        const double a = tone_amplitude(mono, hz);
        // Only a strictly larger amplitude replaces the best, so ties keep the lower pitch, and
        // empty input returns the first step.
        if (a > best_amplitude) {
            best_amplitude = a;
            best = hz;
        }
    }
    return best;
}

int upward_crossings(const std::vector<int16_t>& mono) {
    int count = 0;
    for (size_t i = 1; i < mono.size(); ++i) {
        // A sample at exactly zero after a negative one counts once; a following zero-to-positive
        // step does not count again.
        if (mono[i - 1] < 0 && mono[i] >= 0) ++count;
    }
    return count;
}

double rms(const std::vector<int16_t>& mono) {
    if (mono.empty()) return 0.0;
    double sum = 0.0;
    for (int16_t x : mono) sum += static_cast<double>(x) * static_cast<double>(x);
    return std::sqrt(sum / static_cast<double>(mono.size()));
}

OpusTestDecoder::OpusTestDecoder() {
    int error = OPUS_OK;
    decoder = opus_decoder_create(tools::AUDIO_SAMPLE_RATE, tools::AUDIO_CHANNELS, &error);
    // A failed create leaves the pointer null, which ok() reports as false.
    if (error != OPUS_OK) decoder = nullptr;
}

OpusTestDecoder::~OpusTestDecoder() {
    if (decoder) opus_decoder_destroy(decoder);
}

int OpusTestDecoder::decode(const uint8_t* packet, size_t bytes, int max_samples,
                            std::vector<int16_t>& pcm) {
    // Interleaved scratch space of max_samples per channel; n counts per channel, so n times the
    // channel count values are appended, and a negative n appends nothing.
    std::vector<int16_t> out(static_cast<size_t>(max_samples) * tools::AUDIO_CHANNELS);
    const int n = opus_decode(decoder, packet, static_cast<opus_int32>(bytes), out.data(),
                              max_samples, 0);
    if (n > 0) pcm.insert(pcm.end(), out.begin(), out.begin() + n * tools::AUDIO_CHANNELS);
    return n;
}

}  // namespace talvek::testing
