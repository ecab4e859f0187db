#include "tessrak/tracker/PixelModels.h"

#include <cstring>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "qmStatistics/qmGaussianInvRef.h"

namespace {

// Valid, and of dimension dim with the matrix stored row by row.
bool usable(const qmGaussianInvRef& g, int dim) {
    return g.state == 0 && g.mean.elementCount == dim && g.invCovariance.width == dim &&
           g.invCovariance.elementCount == dim * dim;
}

}  // namespace

int PixelModels::load(const qmGaussianInvRef& colorClass, int count,
                      const qmGaussianInvRef* space) {
    if (!usable(colorClass, 3) || count > maxBlobs) return 0;
    for (int k = 0; k < count; ++k)
        if (!usable(space[k], 2)) return 0;
    auto spread = [](real(&to)[copies], real x) {
        for (real& c : to) c = x;
    };
    for (int i = 0; i < 3; ++i) spread(colorMean[i], colorClass.mean.array[i]);
    for (int i = 0; i < 9; ++i) spread(colorInv[i], colorClass.invCovariance.array[i]);
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 2; ++i) spread(spaceMean[k][i], space[k].mean.array[i]);
        for (int i = 0; i < 4; ++i) spread(spaceInv[k][i], space[k].invCovariance.array[i]);
    }
    n = count;
    thresh2 = Pixel::thresh2;
    spread(thresholdCopies, thresh2);
    mutualThresh = Pixel::mutualThresh;
    return 1;
}

namespace {

// The compiler's vector extension: one IEEE operation per lane, no
// reassociation and no fused multiply-add, on any target. Four lanes fit
// the registers of every target the tracker runs on; a block is done in
// parts of four.
enum { width = 4 };
static_assert(PixelModels::block % width == 0 && int(PixelModels::part) == int(width),
              "a block is whole parts");
static_assert(sizeof(real[width]) == 16, "a model number's copies fill one vector");
typedef real Lanes __attribute__((vector_size(width * sizeof(real))));
typedef std::int32_t IntLanes __attribute__((vector_size(width * sizeof(std::int32_t))));

inline Lanes lanes(const real* x) {
    Lanes l;
    std::memcpy(&l, x, sizeof l);
    return l;
}

// Where byte k of a UYVY word lies in the word read from memory.
constexpr int byteShift(int k) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return 24 - 8 * k;
#else
    return 8 * k;
#endif
}

// The models' numbers come in lane copies: m[i] is number i in every lane.
typedef real Copies[width];

// The statistics library's sums: (x - m)' A (x - m), each product added to
// an accumulator that starts at 0, row by row.
inline Lanes colourDistance(const Copies* m, const Copies* a, Lanes x0, Lanes x1, Lanes x2) {
    const Lanes zero = {};
    const Lanes d0 = x0 - lanes(m[0]), d1 = x1 - lanes(m[1]), d2 = x2 - lanes(m[2]);
    const Lanes t0 = zero + lanes(a[0]) * d0 + lanes(a[1]) * d1 + lanes(a[2]) * d2;
    const Lanes t1 = zero + lanes(a[3]) * d0 + lanes(a[4]) * d1 + lanes(a[5]) * d2;
    const Lanes t2 = zero + lanes(a[6]) * d0 + lanes(a[7]) * d1 + lanes(a[8]) * d2;
    return zero + d0 * t0 + d1 * t1 + d2 * t2;
}

inline Lanes spatialDistance(const Copies* m, const Copies* a, Lanes x0, Lanes x1) {
    const Lanes zero = {};
    const Lanes d0 = x0 - lanes(m[0]), d1 = x1 - lanes(m[1]);
    const Lanes t0 = zero + lanes(a[0]) * d0 + lanes(a[1]) * d1;
    const Lanes t1 = zero + lanes(a[2]) * d0 + lanes(a[3]) * d1;
    return zero + d0 * t0 + d1 * t1;
}

}  // namespace

void PixelModels::distances(const real* y, const real* u, const real* v, const real* pu,
                            const real* pv, real* m2, real (*dist2)[block]) const {
    colourDistances(y, u, v, m2, block);
    spatialDistances(pu, pv, dist2);
}

int PixelModels::colourDistances(const real* y, const real* u, const real* v, real* m2,
                                 int count) const {
    IntLanes passing = {};
    Lanes limit;
    std::memcpy(&limit, thresholdCopies, sizeof limit);
    for (int h = 0; h < count; h += width) {
        const Lanes r =
            colourDistance(colorMean, colorInv, lanes(y + h), lanes(u + h), lanes(v + h));
        std::memcpy(m2 + h, &r, sizeof r);
        passing |= ~(r > limit);
    }
    // A part only partly used is judged lane by lane.
    if (count % width != 0) {
        for (int k = 0; k < count; ++k)
            if (passes(m2[k])) return 1;
        return 0;
    }
    return (passing[0] | passing[1] | passing[2] | passing[3]) != 0;
}

void PixelModels::spatialDistances(const real* pu, const real* pv, real (*dist2)[block],
                                   int count) const {
    for (int h = 0; h < count; h += width) {
        const Lanes x0 = lanes(pu + h), x1 = lanes(pv + h);
        for (int k = 0; k < n; ++k) {
            const Lanes d = spatialDistance(spaceMean[k], spaceInv[k], x0, x1);
            std::memcpy(dist2[k] + h, &d, sizeof d);
        }
    }
}

void PixelModels::unpack(const std::uint32_t* bytes, const std::int32_t* second, real* y, real* u,
                         real* v) {
    for (int h = 0; h < block; h += width) {
        IntLanes q, odd;
        std::memcpy(&q, bytes + h, sizeof q);
        std::memcpy(&odd, second + h, sizeof odd);
        // Unsigned bytes: shifted down and masked, never negative.
        const IntLanes luma = (odd & (q >> byteShift(3))) | (~odd & (q >> byteShift(1)));
        const Lanes yy = __builtin_convertvector(luma & 0xff, Lanes);
        const Lanes uu = __builtin_convertvector((q >> byteShift(0)) & 0xff, Lanes);
        const Lanes vv = __builtin_convertvector((q >> byteShift(2)) & 0xff, Lanes);
        std::memcpy(y + h, &yy, sizeof yy);
        std::memcpy(u + h, &uu, sizeof uu);
        std::memcpy(v + h, &vv, sizeof vv);
    }
}

int PixelModels::pairDistances(const unsigned char* pairs, long readable, int count, int u0, int v0,
                               real* y, real* u, real* v, real* pu, real* pv, real* m2) const {
    IntLanes passing = {};
    Lanes limit;
    std::memcpy(&limit, thresholdCopies, sizeof limit);
    const Lanes vPos = Lanes{} + real(v0);
    for (int h = 0; h < count; h += width) {
        // Built in registers from whole words: the frame is read as it lies.
        const unsigned char* at = pairs + 4 * h;
        const long left = readable - 4L * h;
        IntLanes q = {};
        if (left >= long(sizeof q)) {
            std::memcpy(&q, at, sizeof q);
        } else {
            std::uint32_t w[width] = {};
            const int words = count - h < width ? count - h : width;
            std::memcpy(w, at, std::size_t(words) * sizeof w[0]);
            q = IntLanes{std::int32_t(w[0]), std::int32_t(w[1]), std::int32_t(w[2]),
                         std::int32_t(w[3])};
        }
        // Unsigned bytes: shifted down and masked, never negative.
        const Lanes yy = __builtin_convertvector((q >> byteShift(1)) & 0xff, Lanes);
        const Lanes uu = __builtin_convertvector((q >> byteShift(0)) & 0xff, Lanes);
        const Lanes vv = __builtin_convertvector((q >> byteShift(2)) & 0xff, Lanes);
        const Lanes uPos = __builtin_convertvector(IntLanes{0, 2, 4, 6} + (u0 + 2 * h), Lanes);
        const Lanes r = colourDistance(colorMean, colorInv, yy, uu, vv);
        std::memcpy(y + h, &yy, sizeof yy);
        std::memcpy(u + h, &uu, sizeof uu);
        std::memcpy(v + h, &vv, sizeof vv);
        std::memcpy(pu + h, &uPos, sizeof uPos);
        std::memcpy(pv + h, &vPos, sizeof vPos);
        std::memcpy(m2 + h, &r, sizeof r);
        // Lanes past count hold whatever follows in the frame: not counted.
        passing |= ~(r > limit) & (IntLanes{0, 1, 2, 3} + h < count);
    }
    return (passing[0] | passing[1] | passing[2] | passing[3]) != 0;
}
