#include "tessrak/tracker/PartMoments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "DivozAdor/qmVectorRef.h"
#include "LinkedList/llSingleP.h"
#include "qmStatistics/qmGaussianInvRef.h"
#include "qmStatistics/qmGaussianRef.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/PixelModels.h"
#include "vlImage/vliYUVImageRef.h"

void PartMoments::init(int w, int h, int cw, int ch) {
    width_ = std::max(0, w);
    height_ = std::max(0, h);
    cellWidth_ = std::max(1, cw);
    cellHeight_ = std::max(1, ch);
    cellsWide_ = (width_ + cellWidth_ - 1) / cellWidth_;
    cellsHigh_ = (height_ + cellHeight_ - 1) / cellHeight_;
    marks_.assign(static_cast<size_t>(cellsWide_) * cellsHigh_, 0);
    counts_.assign(marks_.size(), 0);
    marked_.clear();
    marked_.reserve(marks_.size());
}

const PartMoments::Part* PartMoments::of(int k, Blob& b) const {
    if (k < 0 || k > 2 || pixels[k] == 0 || b.coordList.nodeCount != fromCount_[k]) return nullptr;
    const qmVectorRef& m = b.computeSpatial().mean;
    return m[0] == fromMean_[k][0] && m[1] == fromMean_[k][1] ? &part_[k] : nullptr;
}

namespace {

// The marks_ bit of a cell that counts whole.
constexpr std::uint8_t kInterior = 0x40;

}  // namespace

// A part's sampled Gaussian with its inverse covariance, in double, and the
// rectangle of the pixels within its reach.
struct PartMoments::Reach {
    bool usable = false;
    double mu = 0, mv = 0, iuu = 0, iuv = 0, ivv = 0;
    double low = 0, high = 0;   // smallest and largest eigenvalue of the inverse
    int box[4] = {0, 0, 0, 0};  // columns [box[0], box[1]), rows [box[2], box[3])

    void set(const qmGaussianRef& g, int width, int height) {
        const double suu = g.covariance(0, 0), suv = g.covariance(0, 1), svv = g.covariance(1, 1);
        const double det = suu * svv - suv * suv;
        usable = g.state == 0 && det > 0;
        if (!usable) return;
        mu = g.mean[0];
        mv = g.mean[1];
        iuu = svv / det;
        iuv = -suv / det;
        ivv = suu / det;
        const double m = 0.5 * (iuu + ivv);
        const double r = std::sqrt(0.25 * (iuu - ivv) * (iuu - ivv) + iuv * iuv);
        low = m - r;
        high = m + r;
        // The ellipse distance2 = rimGate reaches sqrt(rimGate suu) along u.
        const double hu = std::sqrt(PartMoments::rimGate * suu);
        const double hv = std::sqrt(PartMoments::rimGate * svv);
        box[0] = std::max(0, static_cast<int>(std::floor(mu - hu)));
        box[1] = std::min(width, static_cast<int>(std::ceil(mu + hu)) + 1);
        box[2] = std::max(0, static_cast<int>(std::floor(mv - hv)));
        box[3] = std::min(height, static_cast<int>(std::ceil(mv + hv)) + 1);
    }
    double distance2(double u, double v) const {
        const double du = u - mu, dv = v - mv;
        return iuu * du * du + 2 * iuv * du * dv + ivv * dv * dv;
    }
    // Bounds of distance2 over the pixels [u0, u1) x [v0, v1), from the
    // Euclidean distances to the rectangle.
    double lowest(int u0, int u1, int v0, int v1) const {
        const double du = std::max({0.0, u0 - mu, mu - (u1 - 1)});
        const double dv = std::max({0.0, v0 - mv, mv - (v1 - 1)});
        return low * (du * du + dv * dv);
    }
    double highest(int u0, int u1, int v0, int v1) const {
        const double du = std::max(std::fabs(u0 - mu), std::fabs(u1 - 1 - mu));
        const double dv = std::max(std::fabs(v0 - mv), std::fabs(v1 - 1 - mv));
        return high * (du * du + dv * dv);
    }
};

// The flesh test of a pixel, m2 = d' A d <= thresh2 with d = (y, u, v) -
// mean, taken apart as a00 dy^2 + 2 dy lin + chroma, where lin and chroma
// depend on the pair's chroma alone. Their minimum over dy, chroma - lin^2 /
// a00, fails both pixels of a pair when it exceeds the threshold: most
// background pairs are settled by that bound without their luma.
class PartMoments::ColourTest {
  public:
    explicit ColourTest(const qmGaussianInvRef& flesh) : thresh2_(Pixel::thresh2) {
        for (int i = 0; i < 3; ++i) mean_[i] = flesh.mean.array[i];
        for (int i = 0; i < 9; ++i) a_[i] = flesh.invCovariance.array[i];
        // The bound as a quadratic form of the chroma alone (the Schur
        // complement of a00); without a positive a00 there is no bound, and
        // every pair is tried.
        const double b1 = 0.5 * (a_[1] + a_[3]), b2 = 0.5 * (a_[2] + a_[6]);
        const double inverseA00 = a_[0] > 0 ? 1 / a_[0] : 0;
        bound_[0] = a_[4] - b1 * b1 * inverseA00;
        bound_[1] = (a_[5] + a_[7]) - 2 * b1 * b2 * inverseA00;
        bound_[2] = a_[8] - b2 * b2 * inverseA00;
        pairBound_ = a_[0] > 0 ? thresh2_ : 1e300;
    }
    // True when no luma passes with the pair's chroma (u, v).
    bool pairFails(unsigned char cu, unsigned char cv) const {
        const double du = cu - mean_[1], dv = cv - mean_[2];
        return bound_[0] * du * du + bound_[1] * du * dv + bound_[2] * dv * dv > pairBound_;
    }
    // lin and chroma of the pair, for passes().
    void pair(unsigned char cu, unsigned char cv, double& lin, double& chroma) const {
        const double du = cu - mean_[1], dv = cv - mean_[2];
        lin = 0.5 * ((a_[1] + a_[3]) * du + (a_[2] + a_[6]) * dv);
        chroma = a_[4] * du * du + (a_[5] + a_[7]) * du * dv + a_[8] * dv * dv;
    }
    // The tracker's verdict: a pixel at the threshold still passes.
    bool passes(unsigned char y, double lin, double chroma) const {
        const double dy = y - mean_[0];
        return a_[0] * dy * dy + 2 * dy * lin + chroma <= thresh2_;
    }

  private:
    double mean_[3], a_[9];
    double bound_[3];
    double thresh2_, pairBound_;
};

// Exact integer sums of the positions a part gets.
struct PartMoments::Sums {
    std::int64_t n = 0, su = 0, sv = 0, suu = 0, suv = 0, svv = 0;
    // Every pixel of [u0, u1) x [v0, v1).
    void addRect(std::int64_t u0, std::int64_t u1, std::int64_t v0, std::int64_t v1) {
        auto squares = [](std::int64_t x) { return x * (x + 1) * (2 * x + 1) / 6; };
        const std::int64_t w = u1 - u0, h = v1 - v0;
        const std::int64_t s1u = (u0 + u1 - 1) * w / 2, s1v = (v0 + v1 - 1) * h / 2;
        n += w * h;
        su += h * s1u;
        sv += w * s1v;
        suu += h * (squares(u1 - 1) - squares(u0 - 1));
        svv += w * (squares(v1 - 1) - squares(v0 - 1));
        suv += s1u * s1v;
    }
    void add(std::int64_t u, std::int64_t v) {
        ++n;
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
        svv += v * v;
    }
};

int PartMoments::refine(Blob* const parts[3], const vliYUVImageRef& image,
                        const qmGaussianInvRef& flesh) {
    for (int& p : pixels) p = 0;
    if (image.width != width_ || image.pixelCount != width_ * height_ || marks_.empty()) return 0;
    // A colour model the tracker's block tests cannot take (degenerate, not
    // set) is left to the sampled statistics.
    PixelModels check;
    if (!check.load(flesh, 0, nullptr)) return 0;

    Reach reach[3];
    int order[3];
    const int active = markParts(parts, reach, order);
    if (!active) return 0;
    const size_t held = marked_.size();
    markRings(held);
    markInteriors(held);

    const ColourTest test(flesh);
    Sums sums[3];
    for (const int cell : marked_) {
        const int mark = marks_[cell];
        marks_[cell] = 0;
        counts_[cell] = 0;
        sumCell(cell, mark, image, test, reach, order, active, sums);
    }
    marked_.clear();
    return publish(parts, reach, sums);
}

int PartMoments::markParts(Blob* const parts[3], Reach reach[3], int order[3]) {
    int active = 0;
    for (int k = 0; k < 3; ++k) {
        if (!parts[k] || parts[k]->coordList.nodeCount == 0) continue;
        reach[k].set(parts[k]->computeSpatial(), width_, height_);
        if (!reach[k].usable) continue;
        order[active++] = k;
        // Growing appends a cell's positions together: the divisions are
        // needed only where the next position leaves the last cell.
        int cu0 = 0, cu1 = 0, cv0 = 0, cv1 = 0, cell = 0;
        for (llPix p = parts[k]->coordList.first(); p; p = parts[k]->coordList.next(p)) {
            const Coords* c = parts[k]->coordList.item(p);
            if (!(c->u >= cu0 && c->u < cu1 && c->v >= cv0 && c->v < cv1)) {
                if (c->u < 0 || c->u >= width_ || c->v < 0 || c->v >= height_) continue;
                const int ci = c->u / cellWidth_, cj = c->v / cellHeight_;
                cu0 = ci * cellWidth_;
                cu1 = cu0 + cellWidth_;
                cv0 = cj * cellHeight_;
                cv1 = cv0 + cellHeight_;
                cell = cj * cellsWide_ + ci;
                if (!marks_[cell]) marked_.push_back(cell);
                marks_[cell] |= static_cast<std::uint8_t>(1 << k);
            }
            ++counts_[cell];
        }
    }
    return active;
}

// The ring around each part's cells.
void PartMoments::markRings(size_t held) {
    for (size_t m = 0; m < held; ++m) {
        const int cell = marked_[m];
        const int own = marks_[cell] & 7;
        const int ci = cell % cellsWide_, cj = cell / cellsWide_;
        for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di) {
                const int i = ci + di, j = cj + dj;
                if (i < 0 || i >= cellsWide_ || j < 0 || j >= cellsHigh_) continue;
                const int next = j * cellsWide_ + i;
                if (!marks_[next]) marked_.push_back(next);
                marks_[next] |= static_cast<std::uint8_t>(own << 3);
            }
    }
}

// Inside a region, a cell whose every sample passed and went to the one
// part that holds it and all its neighbours counts whole: only the rim of a
// region is looked at pixel by pixel.
void PartMoments::markInteriors(size_t held) {
    const int sub = std::max(1, Blob::subWoohoo);
    for (size_t m = 0; m < held; ++m) {
        const int cell = marked_[m];
        const int own = marks_[cell] & 7;
        if ((own & (own - 1)) || (marks_[cell] >> 3 & ~own)) continue;
        const int ci = cell % cellsWide_, cj = cell / cellsWide_;
        if (ci == 0 || cj == 0 || ci == cellsWide_ - 1 || cj == cellsHigh_ - 1) continue;
        const int cw = std::min(cellWidth_, width_ - ci * cellWidth_);
        const int ch = std::min(cellHeight_, height_ - cj * cellHeight_);
        if (counts_[cell] != ((cw + sub - 1) / sub) * ((ch + sub - 1) / sub)) continue;
        bool inside = true;
        for (int dj = -1; dj <= 1 && inside; ++dj)
            for (int di = -1; di <= 1; ++di)
                if ((marks_[(cj + dj) * cellsWide_ + ci + di] & 7) != own) inside = false;
        if (inside) marks_[cell] |= kInterior;
    }
}

void PartMoments::sumCell(int cell, int mark, const vliYUVImageRef& image, const ColourTest& test,
                          const Reach reach[3], const int order[3], int active,
                          Sums sums[3]) const {
    if (mark & kInterior) {
        const int k = mark & 1 ? 0 : mark & 2 ? 1 : 2;
        const int u0 = (cell % cellsWide_) * cellWidth_, v0 = (cell / cellsWide_) * cellHeight_;
        sums[k].addRect(u0, std::min(u0 + cellWidth_, width_), v0,
                        std::min(v0 + cellHeight_, height_));
        return;
    }
    int u0 = (cell % cellsWide_) * cellWidth_, v0 = (cell / cellsWide_) * cellHeight_;
    int u1 = std::min(u0 + cellWidth_, width_), v1 = std::min(v0 + cellHeight_, height_);
    if (!(mark & 7)) {
        // Only around a region: no further than those parts reach.
        int r[4] = {width_, 0, height_, 0};
        for (int k = 0; k < 3; ++k)
            if (mark >> (3 + k) & 1) {
                r[0] = std::min(r[0], reach[k].box[0]);
                r[1] = std::max(r[1], reach[k].box[1]);
                r[2] = std::min(r[2], reach[k].box[2]);
                r[3] = std::max(r[3], reach[k].box[3]);
            }
        u0 = std::max(u0, r[0]);
        u1 = std::min(u1, r[1]);
        v0 = std::max(v0, r[2]);
        v1 = std::min(v1, r[3]);
    }
    if (u0 >= u1 || v0 >= v1) return;
    const double mutual = Pixel::mutualThresh;
    // One part alone near the cell and no other within contest of any of
    // its pixels: each flesh pixel is that part's without a distance
    // (within its reach when the cell is only next to its region).
    int alone = -1;
    bool gated = true;
    const int near = (mark | mark >> 3) & 7;
    if (near == 1 || near == 2 || near == 4) {
        alone = near == 1 ? 0 : near == 2 ? 1 : 2;
        const double far = reach[alone].highest(u0, u1, v0, v1);
        for (int a = 0; a < active; ++a)
            if (order[a] != alone && far > mutual * reach[order[a]].lowest(u0, u1, v0, v1))
                alone = -1;
        gated = !(mark & 7) && far > rimGate;
    }
    for (int v = v0; v < v1; ++v) {
        const unsigned char* row = image.data + 2 * static_cast<long>(v) * width_;
        for (int u = u0; u < u1;) {
            // The pixels of u's pair inside this cell share its chroma.
            const int pair = u >> 1, end = std::min(u1, 2 * pair + 2);
            if (test.pairFails(row[4 * pair], row[4 * pair + 2])) {
                u = end;
                continue;
            }
            double lin, chroma;
            test.pair(row[4 * pair], row[4 * pair + 2], lin, chroma);
            for (; u < end; ++u) {
                if (!test.passes(row[2 * u + 1], lin, chroma)) continue;
                if (alone >= 0) {
                    if (!gated || reach[alone].distance2(u, v) <= rimGate) sums[alone].add(u, v);
                    continue;
                }
                // To the nearest part by the sampled Gaussians, as in
                // growing (none when contested), if that part holds the
                // cell or the pixel lies within its reach.
                double d0 = 1e300, d1 = 1e300;
                int k0 = order[0];
                for (int a = 0; a < active; ++a) {
                    const double d = reach[order[a]].distance2(u, v);
                    if (d < d0) {
                        d1 = d0;
                        d0 = d;
                        k0 = order[a];
                    } else if (d < d1) {
                        d1 = d;
                    }
                }
                if (d0 > mutual * d1) continue;
                if ((mark >> k0 & 1) || ((mark >> (3 + k0) & 1) && d0 <= rimGate))
                    sums[k0].add(u, v);
            }
        }
    }
}

int PartMoments::publish(Blob* const parts[3], const Reach reach[3], const Sums sums[3]) {
    int refined = 0;
    for (int k = 0; k < 3; ++k) {
        const Sums& s = sums[k];
        if (!reach[k].usable || s.n < 3) continue;
        const double n = static_cast<double>(s.n);
        // Population moments, as the sampled statistics are.
        Part& out = part_[k];
        out.u = static_cast<real>(static_cast<double>(s.su) / n);
        out.v = static_cast<real>(static_cast<double>(s.sv) / n);
        out.suu = static_cast<real>(static_cast<double>(s.n * s.suu - s.su * s.su) / (n * n));
        out.svv = static_cast<real>(static_cast<double>(s.n * s.svv - s.sv * s.sv) / (n * n));
        out.suv = static_cast<real>(static_cast<double>(s.n * s.suv - s.su * s.sv) / (n * n));
        const qmVectorRef& from = parts[k]->computeSpatial().mean;
        fromMean_[k][0] = from[0];
        fromMean_[k][1] = from[1];
        fromCount_[k] = parts[k]->coordList.nodeCount;
        pixels[k] = static_cast<int>(s.n);
        ++refined;
    }
    return refined;
}
