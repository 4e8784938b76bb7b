/*
 * Owns one libopus encoder handle, with the same create, destroy and move pattern as the decoder
 * wrapper. init creates it, sets DEFAULT_BITRATE, and for OPUS_APPLICATION_VOIP also sets voice
 * signal tuning, DTX, in-band FEC and the expected loss. encode returns bytes written or a
 * negative error, and set_bitrate changes the rate later.
 */
#include "client/opus_encoder_wrapper.h"

#include <opus.h>

#include <utility>

namespace talvek {

namespace {

// In bits per second. It is applied on every successful init whatever the application, and
// set_bitrate replaces it until the next init.
constexpr opus_int32 DEFAULT_BITRATE = 48000;
// The loss rate, in percent, that the encoder plans its in-band FEC for.
constexpr opus_int32 EXPECTED_LOSS_PERCENT = 10;

// The request macros of opus_defines.h expand to C casts; the ctl calls are
// written with their request numbers and opus_int32 values instead.
void set(OpusEncoder* encoder, int request, opus_int32 value) {
    opus_encoder_ctl(encoder, request, value);  // result not examined
}

}  // namespace

OpusEncoderWrapper::OpusEncoderWrapper(OpusEncoderWrapper&& other) noexcept
    : encoder(std::exchange(other.encoder, nullptr)) {}

OpusEncoderWrapper& OpusEncoderWrapper::operator=(OpusEncoderWrapper&& other) noexcept {
    if (this != &other) {
        destroy();
        encoder = std::exchange(other.encoder, nullptr);
    }
    return *this;
}

bool OpusEncoderWrapper::init(int sample_rate, int channels, int application) {
    destroy();
    int error = 0;
    encoder = opus_encoder_create(sample_rate, channels, application, &error);
    if (error != 0 || encoder == nullptr) {
        encoder = nullptr;
        return false;
    }
    set(encoder, OPUS_SET_BITRATE_REQUEST, DEFAULT_BITRATE);
    // Only VOIP gets these settings. Any other application keeps libopus's defaults apart from the
    // bitrate.
    if (application == OPUS_APPLICATION_VOIP) {
        set(encoder, OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_VOICE);
        set(encoder, OPUS_SET_DTX_REQUEST, 1);
        set(encoder, OPUS_SET_INBAND_FEC_REQUEST, 1);
        set(encoder, OPUS_SET_PACKET_LOSS_PERC_REQUEST, EXPECTED_LOSS_PERCENT);
    }
    return true;
}

void OpusEncoderWrapper::destroy() {
    if (encoder == nullptr) return;
    opus_encoder_destroy(encoder);
    encoder = nullptr;
}

int OpusEncoderWrapper::encode(const short* pcm, int frame_size, unsigned char* out,
                               int max_bytes) {
    // Same -1 as the decoder wrapper when no handle exists.
    if (encoder == nullptr) return -1;
    return opus_encode(encoder, pcm, frame_size, out, max_bytes);
}

void OpusEncoderWrapper::set_bitrate(int bits_per_second) {
    // Without an encoder the call is silently ignored. A later init sets DEFAULT_BITRATE again in
    // any case.
    if (encoder != nullptr) set(encoder, OPUS_SET_BITRATE_REQUEST, bits_per_second);
}

}  // namespace talvek
