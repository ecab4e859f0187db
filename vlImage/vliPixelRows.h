#pragma once
// Whole rows of the YUV to RGB conversions, vectorised with SSE2 where the
// compiler offers it and the plain per-pixel formulas elsewhere (not
// installed).
//
// Exactness: every BT.601 sum is k / 1000 for an integer k, since each
// coefficient has three decimals and the terms are whole numbers:
//   k_R = 1164 (Y-16) + 1596 (V-128)
//   k_G = 1164 (Y-16) -  392 (U-128) - 813 (V-128)
//   k_B = 1164 (Y-16) + 2017 (U-128)
// The double sums of vliPixelMath lie within 1e-12 of k / 1000, and no
// k / 1000 lies that near a point where rounding to single precision or
// truncation changes its result (k / 1000 is never a single-precision
// midpoint, and it is either a whole number or 0.001 away from one). So the
// integer part of k * 0.001f is the truncated sum. The display's brightened
// bytes, clamp(0.9 (x + 30)), from k * 0.001f may differ from the rounded
// sum by one unit in the last place before brightening, yet give the same
// byte for every k the sums reach. The tests compare both rows with the
// per-pixel formulas over every (Y, U, V).
#include <algorithm>

#include "vlImage/vliPixelMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vliPixelRows {

// Writes red, green and blue (bytes 3, 2, 1) of pixels 0 ... n-1 of `xbgr`
// from the UYVY pixels at `uyvy` (pixel 0 starts a pair); byte 0 of each
// pixel is left as it is.
inline void yuvToRgb(const unsigned char* uyvy, unsigned char* xbgr, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i offsets = _mm_setr_epi16(16, 128, 16, 128, 16, 128, 16, 128);
    // madd pairs: (Y-16, V-128) for red, (Y-16, U-128) for blue, both for green.
    const __m128i cR = _mm_setr_epi16(1164, 1596, 1164, 1596, 1164, 1596, 1164, 1596);
    const __m128i cB = _mm_setr_epi16(1164, 2017, 1164, 2017, 1164, 2017, 1164, 2017);
    const __m128i cGu = _mm_setr_epi16(1164, -392, 1164, -392, 1164, -392, 1164, -392);
    const __m128i cGv = _mm_setr_epi16(0, -813, 0, -813, 0, -813, 0, -813);
    const __m128 milli = _mm_set1_ps(0.001f);
    const __m128i keep = _mm_set1_epi32(0xFF);
    // Four pixels (two pairs) widened to words U0 Y0 V0 Y1 U1 Y2 V1 Y3: the
    // truncated red, green and blue sums, unclamped.
    auto sums = [&](__m128i w, __m128i& r, __m128i& g, __m128i& b) {
        __m128i yv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(2, 3, 2, 1)),
                                         _MM_SHUFFLE(2, 3, 2, 1));
        __m128i yu = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(0, 3, 0, 1)),
                                         _MM_SHUFFLE(0, 3, 0, 1));
        yv = _mm_sub_epi16(yv, offsets);
        yu = _mm_sub_epi16(yu, offsets);
        const __m128i kR = _mm_madd_epi16(yv, cR);
        const __m128i kB = _mm_madd_epi16(yu, cB);
        const __m128i kG = _mm_add_epi32(_mm_madd_epi16(yu, cGu), _mm_madd_epi16(yv, cGv));
        r = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(kR), milli));
        g = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(kG), milli));
        b = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(kB), milli));
    };
    for (; i + 8 <= n; i += 8) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uyvy + 2 * i));
        __m128i r0, g0, b0, r1, g1, b1;
        sums(_mm_unpacklo_epi8(src, zero), r0, g0, b0);
        sums(_mm_unpackhi_epi8(src, zero), r1, g1, b1);
        // Saturating packs clamp to 0 ... 255.
        const __m128i gr8 = _mm_packus_epi16(_mm_packs_epi32(g0, g1), _mm_packs_epi32(r0, r1));
        const __m128i b16 = _mm_packs_epi32(b0, b1);
        const __m128i b8 = _mm_packus_epi16(b16, b16);
        const __m128i gr = _mm_unpacklo_epi8(gr8, _mm_srli_si128(gr8, 8));  // G | R << 8
        const __m128i xb = _mm_unpacklo_epi8(zero, b8);                     // B << 8
        __m128i* dst = reinterpret_cast<__m128i*>(xbgr + 4 * i);
        const __m128i d0 = _mm_and_si128(_mm_loadu_si128(dst), keep);
        const __m128i d1 = _mm_and_si128(_mm_loadu_si128(dst + 1), keep);
        _mm_storeu_si128(dst, _mm_or_si128(d0, _mm_unpacklo_epi16(xb, gr)));
        _mm_storeu_si128(dst + 1, _mm_or_si128(d1, _mm_unpackhi_epi16(xb, gr)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned char* pair = uyvy + 2 * (i - i % 2);
        unsigned char* px = xbgr + 4 * i;
        vliPixelMath::yuvToRgb(uyvy[2 * i + 1], pair[0], pair[2], px[3], px[2], px[1]);
    }
}

// The display colour of one block, as bytes 1 ... 3 of a pixel word:
// each channel is clamp(scale * (sum + offset)).
inline unsigned displayColour(int y, int u, int v, float scale, float offset) {
    const vliPixelMath::Sums c = vliPixelMath::yuvSums(y, u, v);
    const unsigned b = vliPixelMath::clampByte(scale * (c.b + offset));
    const unsigned g = vliPixelMath::clampByte(scale * (c.g + offset));
    const unsigned r = vliPixelMath::clampByte(scale * (c.r + offset));
    return b << 8 | g << 16 | r << 24;
}

// One row of the display picture: the pixels 0 ... w-1 of `xbgr` take, in
// blocks of four, the display colour of the first pixel of each block of
// the source row that starts at pixel k0 of the UYVY pixels `data`; byte 0
// of each pixel is left as it is.
inline void displayRow(const unsigned char* data, int k0, unsigned char* xbgr, int w, float scale,
                       float offset) {
    int i = 0;
#if defined(__SSE2__)
    // Blocks four at a time when each block starts a pair.
    if (k0 % 2 == 0) {
        const unsigned char* uyvy = data + 2 * k0;
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i low8 = _mm_set1_epi32(0x00FF00FF);
        // Offsets and madd pairs on (U-128, V-128) and (Y-16, second Y).
        const __m128i chromaOffset = _mm_set1_epi32(0x00800080);
        const __m128i lumaOffset = _mm_set1_epi32(16);
        const __m128i cY = _mm_setr_epi16(1164, 0, 1164, 0, 1164, 0, 1164, 0);
        const __m128i cR = _mm_setr_epi16(0, 1596, 0, 1596, 0, 1596, 0, 1596);
        const __m128i cG = _mm_setr_epi16(-392, -813, -392, -813, -392, -813, -392, -813);
        const __m128i cB = _mm_setr_epi16(2017, 0, 2017, 0, 2017, 0, 2017, 0);
        const __m128 milli = _mm_set1_ps(0.001f);
        const __m128 s = _mm_set1_ps(scale), o = _mm_set1_ps(offset);
        const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
        // clamp(scale * (k / 1000 + offset)), as vliPixelMath::clampByte.
        auto channel = [&](__m128i k) {
            __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(k), milli);
            x = _mm_mul_ps(s, _mm_add_ps(x, o));
            return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, zero), top));
        };
        for (; i + 16 <= w; i += 16) {
            // The pairs that start blocks i, i+4, i+8, i+12: words 0 and 2
            // of each 16 bytes.
            const __m128 a =
                _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uyvy + 2 * i)));
            const __m128 b = _mm_castsi128_ps(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(uyvy + 2 * i + 16)));
            const __m128i pairs = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i uv = _mm_sub_epi16(_mm_and_si128(pairs, low8), chromaOffset);
            const __m128i yy =
                _mm_sub_epi16(_mm_and_si128(_mm_srli_epi32(pairs, 8), low8), lumaOffset);
            const __m128i ky = _mm_madd_epi16(yy, cY);
            const __m128i r = channel(_mm_add_epi32(ky, _mm_madd_epi16(uv, cR)));
            const __m128i g = channel(_mm_add_epi32(ky, _mm_madd_epi16(uv, cG)));
            const __m128i bl = channel(_mm_add_epi32(ky, _mm_madd_epi16(uv, cB)));
            const __m128i colours = _mm_or_si128(
                _mm_or_si128(_mm_slli_epi32(bl, 8), _mm_slli_epi32(g, 16)), _mm_slli_epi32(r, 24));
            __m128i* dst = reinterpret_cast<__m128i*>(xbgr + 4 * i);
            auto put = [byte](__m128i* d, __m128i fill) {
                _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(d), byte), fill));
            };
            put(dst, _mm_shuffle_epi32(colours, 0x00));
            put(dst + 1, _mm_shuffle_epi32(colours, 0x55));
            put(dst + 2, _mm_shuffle_epi32(colours, 0xAA));
            put(dst + 3, _mm_shuffle_epi32(colours, 0xFF));
        }
    }
#endif
    for (; i < w; i += 4) {
        const int k = k0 + i;
        const unsigned char* pair = data + 2 * (k - k % 2);
        const unsigned colour = displayColour(data[2 * k + 1], pair[0], pair[2], scale, offset);
        for (int n = i; n < std::min(i + 4, w); ++n) {
            unsigned char* px = xbgr + 4 * n;
            px[1] = static_cast<unsigned char>(colour >> 8);
            px[2] = static_cast<unsigned char>(colour >> 16);
            px[3] = static_cast<unsigned char>(colour >> 24);
        }
    }
}

}  // namespace vliPixelRows
