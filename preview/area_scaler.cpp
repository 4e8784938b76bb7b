#include "area_scaler.h"

#include <algorithm>

namespace {

// The vertical pass keeps 8 fractional bits (255.996 fits 16 bits), so the
// horizontal one sums 16-bit values times 14-bit weights within 32 bits.
constexpr int ROW_FRACTION_BITS = 8;
constexpr int WEIGHT_BITS = 14;
constexpr int VERTICAL_SHIFT = WEIGHT_BITS - ROW_FRACTION_BITS;
constexpr int HORIZONTAL_SHIFT = WEIGHT_BITS + ROW_FRACTION_BITS;

}  // namespace

// Target pixel i covers source [i * s / t, (i + 1) * s / t); measured in
// units of 1/t of a source pixel, source pixel j covers [j * t, (j + 1) * t)
// and target pixel i covers [i * s, (i + 1) * s), so overlaps are exact
// integers and the weights sum to WEIGHT_ONE exactly.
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
        uint32_t sum = 0;
        size_t largest = axis.weights.size();
        for (int j = span.first; j <= last; ++j) {
            const int64_t overlap = std::min(end, (j + 1) * t) - std::max(begin, j * t);
            const auto w = static_cast<uint32_t>(overlap * WEIGHT_ONE / s);
            if (largest == axis.weights.size() || w > axis.weights[largest]) {
                largest = axis.weights.size();
            }
            axis.weights.push_back(w);
            sum += w;
        }
        axis.weights[largest] += WEIGHT_ONE - sum;  // what truncation lost
        span.count = last - span.first + 1;
    }
}

void AreaScaler::shrink(const uint8_t* source, talvek::PictureSize source_size, uint8_t* target,
                        talvek::PictureSize target_size) {
    make_axis(columns, source_size.width, target_size.width);
    make_axis(rows, source_size.height, target_size.height);
    const size_t source_row_bytes = static_cast<size_t>(source_size.width) * 4;
    row_sums.resize(source_row_bytes);
    row_sum.resize(source_row_bytes);

    uint8_t* out = target;
    for (const Span& row : rows.spans) {
        // Vertical: the source rows under this target row, weighed.
        std::fill(row_sums.begin(), row_sums.end(), 0u);
        for (int k = 0; k < row.count; ++k) {
            const uint32_t w = rows.weights[static_cast<size_t>(row.weights + k)];
            const uint8_t* in = source + static_cast<size_t>(row.first + k) * source_row_bytes;
            for (size_t b = 0; b < source_row_bytes; ++b) row_sums[b] += w * in[b];
        }
        for (size_t b = 0; b < source_row_bytes; ++b) {
            row_sum[b] = static_cast<uint16_t>((row_sums[b] + (1u << (VERTICAL_SHIFT - 1))) >>
                                               VERTICAL_SHIFT);
        }
        // Horizontal: the columns under each target pixel, each channel.
        for (const Span& column : columns.spans) {
            const uint16_t* in = row_sum.data() + static_cast<size_t>(column.first) * 4;
            const uint32_t* w = columns.weights.data() + column.weights;
            uint32_t acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < column.count; ++k, in += 4) {
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * in[c];
            }
            for (int c = 0; c < 4; ++c) {
                *out++ = static_cast<uint8_t>((acc[c] + (1u << (HORIZONTAL_SHIFT - 1))) >>
                                              HORIZONTAL_SHIFT);
            }
        }
    }
}
