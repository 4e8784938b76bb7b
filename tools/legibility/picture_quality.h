#pragma once
// How close a shown picture's luma is to its reference, on 8-bit values:
//
// - PSNR, 10 log10(255^2 / MSE) in dB; infinity for identical planes.
// - SSIM as Wang, Bovik, Sheikh and Simoncelli (2004) define it: local means,
//   variances and covariance under an 11x11 Gaussian window of sigma 1.5,
//   C1 = (0.01 * 255)^2, C2 = (0.03 * 255)^2, averaged over every window
//   position that lies wholly inside the compared rows. 1.0 for identical
//   planes.
//
// `skip_bottom` leaves the last rows out of both, where the player's audio
// bar may be drawn over the picture.

#include "tools/legibility/luma_plane.h"

namespace talvek::tools::legibility {

struct Quality {
    double ssim = 0.0;
    double psnr = 0.0;  // dB; +infinity when the planes are equal
};

inline constexpr int SSIM_WINDOW = 11;
inline constexpr double SSIM_SIGMA = 1.5;

// Both planes must have the same size; rows [height - skip_bottom, height)
// are left out. A plane too small for one window gives SSIM 0.
double psnr(const LumaPlane& shown, const LumaPlane& reference, int skip_bottom = 0);
double ssim(const LumaPlane& shown, const LumaPlane& reference, int skip_bottom = 0);
Quality measure(const LumaPlane& shown, const LumaPlane& reference, int skip_bottom = 0);

}  // namespace talvek::tools::legibility
