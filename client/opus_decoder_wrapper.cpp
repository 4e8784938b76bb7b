/*
 * Owns one libopus decoder handle: init creates it and frees any earlier one first, destroy frees
 * it, and a move hands the handle over and leaves the source null. Every decode call returns
 * NO_CODEC while no handle exists. Otherwise it returns opus_decode's result, which is samples per
 * channel or a negative libopus error.
 */
#include "client/opus_decoder_wrapper.h"

#include <opus.h>

#include <utility>

namespace talvek {

namespace {
// Negative like libopus's own errors, so a caller's n <= 0 check covers a missing decoder too.
constexpr int NO_CODEC = -1;
}

OpusDecoderWrapper::OpusDecoderWrapper(OpusDecoderWrapper&& other) noexcept
    : decoder(std::exchange(other.decoder, nullptr)) {}

OpusDecoderWrapper& OpusDecoderWrapper::operator=(OpusDecoderWrapper&& other) noexcept {
    if (this != &other) {
        // The handle held here is freed before the other's is taken, so it is not leaked.
        destroy();
        decoder = std::exchange(other.decoder, nullptr);
    }
    return *this;
}

bool OpusDecoderWrapper::init(int sample_rate, int channels) {
    destroy();
    int error = 0;
    decoder = opus_decoder_create(sample_rate, channels, &error);
    if (error != 0 || decoder == nullptr) {
        decoder = nullptr;  // libopus returns null on every error
        return false;
    }
    return true;
}

void OpusDecoderWrapper::destroy() {
    if (decoder == nullptr) return;
    opus_decoder_destroy(decoder);
    decoder = nullptr;
}

int OpusDecoderWrapper::decode(const unsigned char* data, int len, short* pcm, int frame_size) {
    if (decoder == nullptr) return NO_CODEC;
    return opus_decode(decoder, data, len, pcm, frame_size, 0);
}

int OpusDecoderWrapper::decode_plc(short* pcm, int frame_size) {
    if (decoder == nullptr) return NO_CODEC;
    // Null data with length 0 asks libopus to conceal a lost packet, synthesizing frame_size
    // samples per channel from the decoder's state.
    return opus_decode(decoder, nullptr, 0, pcm, frame_size, 0);
}

int OpusDecoderWrapper::decode_fec(const unsigned char* data, int len, short* pcm,
                                   int frame_size) {
    // Null or empty data is refused here, so this call never turns into decode_plc's concealment.
    if (decoder == nullptr || data == nullptr || len <= 0) return NO_CODEC;
    // The final 1 decodes the forward error correction data carried in this packet, which recovers
    // the packet before it.
    return opus_decode(decoder, data, len, pcm, frame_size, 1);
}

}  // namespace talvek
