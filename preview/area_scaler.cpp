#include "preview/area_scaler.h"

#include <algorithm>
#include <cstring>

namespace talvek::client {

// Target pixel i covers source [i * s / t, (i + 1) * s / t); measured in
// units of 1/t of a source pixel, source pixel j covers [j * t, (j + 1) * t)
// and target pixel i covers [i * s, (i + 1) * s), so each overlap is an exact
// integer. The weights are rounded to 1/256 and the one rounding left over
// goes to the largest, so they sum to WEIGHT_ONE exactly.
void AreaScaler::make_axis(Axis& axis, int source, int target) {
    if (axis.source == source && axis.target == target) return;
    axis.source = source;
    axis.target = target;
    axis.spans.assign(static_cast<size_t>(target), Span{});
    axis.weights.clear();
    const int64_t s = source;
    const int64_t t = target;
    for (int64_t i = 0; i < t; ++i) {
        const int64_t begin = i * s;
        const int64_t end = begin + s;
        Span& span = axis.spans[static_cast<size_t>(i)];
        span.first = static_cast<int>(begin / t);
        span.weights = static_cast<int>(axis.weights.size());
        const int last = static_cast<int>((end - 1) / t);
        int sum = 0;
        size_t largest = axis.weights.size();
        for (int j = span.first; j <= last; ++j) {
            const int64_t overlap = std::min(end, (j + 1) * t) - std::max(begin, j * t);
            const auto w = static_cast<uint16_t>((overlap * WEIGHT_ONE + s / 2) / s);
            if (largest == axis.weights.size() || w > axis.weights[largest]) {
                largest = axis.weights.size();
            }
            axis.weights.push_back(w);
            sum += w;
        }
        axis.weights[largest] = static_cast<uint16_t>(axis.weights[largest] + WEIGHT_ONE - sum);
        span.count = last - span.first + 1;
    }
}

// Both passes sum in 16 bits: the weights of a pixel sum to 256 and a byte
// is at most 255, so no sum passes 65280 + 128. Vertical first, over whole
// source rows, many bytes at once; then horizontal on the one row that
// gives, a pixel's four channels as the four 16-bit lanes of one 64-bit
// number, so one multiply weighs all four and no lane carries into the next.
// Exactly half the size both ways (preview's own window for an even frame
// size): each target byte is the rounded mean of a 2x2 block, which is what
// the general path computes too, in a fraction of its time.
void AreaScaler::halve(const uint8_t* source, talvek::PictureSize source_size, uint8_t* target,
                       talvek::PictureSize target_size) {
    const size_t source_row = static_cast<size_t>(source_size.width) * 4;
    const size_t target_row = static_cast<size_t>(target_size.width) * 4;
    row.resize(source_row);
    uint16_t* pair_sums = row.data();
    for (int y = 0; y < target_size.height; ++y) {
        const uint8_t* top = source + static_cast<size_t>(2 * y) * source_row;
        const uint8_t* bottom = top + source_row;
        for (size_t b = 0; b < source_row; ++b) {
            pair_sums[b] = static_cast<uint16_t>(top[b] + bottom[b]);
        }
        uint8_t* out = target + static_cast<size_t>(y) * target_row;
        const uint16_t* in = pair_sums;
        for (int x = 0; x < target_size.width; ++x, in += 8, out += 4) {
            for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((in[c] + in[c + 4] + 2) >> 2);
        }
    }
}

void AreaScaler::shrink(const uint8_t* source, talvek::PictureSize source_size, uint8_t* target,
                        talvek::PictureSize target_size) {
    if (source_size.width == 2 * target_size.width &&
        source_size.height == 2 * target_size.height) {
        halve(source, source_size, target, target_size);
        return;
    }
    make_axis(columns, source_size.width, target_size.width);
    make_axis(rows, source_size.height, target_size.height);
    const size_t row_bytes = static_cast<size_t>(source_size.width) * 4;
    row_sums.resize(row_bytes);
    row.resize(row_bytes);
    constexpr uint16_t HALF = WEIGHT_ONE / 2;
    constexpr uint64_t HALF_LANES = 0x0080'0080'0080'0080;
    constexpr uint64_t BYTE_LANES = 0x00FF'00FF'00FF'00FF;

    uint8_t* out = target;
    for (const Span& span : rows.spans) {
        uint16_t* sums = row_sums.data();
        std::fill(row_sums.begin(), row_sums.end(), uint16_t{0});
        for (int k = 0; k < span.count; ++k) {
            const uint16_t w = rows.weights[static_cast<size_t>(span.weights + k)];
            const uint8_t* in = source + static_cast<size_t>(span.first + k) * row_bytes;
            for (size_t b = 0; b < row_bytes; ++b) {
                sums[b] = static_cast<uint16_t>(sums[b] + w * in[b]);
            }
        }
        uint16_t* mixed = row.data();
        for (size_t b = 0; b < row_bytes; ++b) mixed[b] = static_cast<uint16_t>((sums[b] + HALF) >> 8);

        for (const Span& column : columns.spans) {
            const uint16_t* in = mixed + static_cast<size_t>(column.first) * 4;
            const uint16_t* w = columns.weights.data() + column.weights;
            uint64_t acc = HALF_LANES;
            for (int k = 0; k < column.count; ++k, in += 4) {
                uint64_t pixel;
                std::memcpy(&pixel, in, sizeof pixel);
                acc += w[k] * pixel;
            }
            const uint64_t lanes = (acc >> 8) & BYTE_LANES;
            out[0] = static_cast<uint8_t>(lanes);
            out[1] = static_cast<uint8_t>(lanes >> 16);
            out[2] = static_cast<uint8_t>(lanes >> 32);
            out[3] = static_cast<uint8_t>(lanes >> 48);
            out += 4;
        }
    }
}

}  // namespace talvek::client
