/*
 * Learns a skin colour model, a mean and covariance in (y, u, v), from a box of one picture and
 * judges how well it separates the box from the rest of the frame. fit() does the work in order:
 * it trims odd pixels, widens the model while the outside allows it, then measures what the final
 * model accepts. describe(), warnings() and use() only read the fields fit() leaves behind, so
 * they mean something only after it has returned 0. Two bounds are at work: trimBound2 decides
 * which box pixels shape the model, Pixel::thresh2 what the finished model accepts. Nothing
 * reaches the tracker until use() hands the model to BlobMan.
 */
#include "tessrak/tracker/FleshFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Cell.h"
#include "tessrak/tracker/Pixel.h"
#include "vlImage/vliYUVImageRef.h"

double FleshFit::warnOutside = 0.05;
double FleshFit::badOutside = 0.25;
// Limit for widening, as a share of the pixels outside the box. With these defaults it lies below
// warnOutside, so widening stops before the pixel share alone would earn a warning.
double FleshFit::maxOutside = 0.04;
double FleshFit::minBoxAccepted = 0.6;
double FleshFit::maxChromaSpread = 16;
double FleshFit::maxSkinChroma = 10;
double FleshFit::trimBound2 = 7.815;  // chi-square, 3 degrees of freedom, 95 %

namespace {

// The share of a 3-D Gaussian's variance kept inside the 95 % chi-square
// bound: P(chi2_5 < 7.815) / P(chi2_3 < 7.815).
const double kTrimmedVariance = 0.8325 / 0.95;
const int kMaxRounds = 20;
const int kMinPixels = 20;
// Factors on the variance, not on the standard deviation: 4 doubles the spread. They must rise,
// since fit() climbs them and stops at the first that fails.
const double kLadder[] = {1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0};
// Skin's hue in (u, v) from grey, and how far out its most saturated tones
// go: faces from light to dark under warm and cool light lie within a few
// code values of this segment; grass, sky and hair with a colour cast do not.
const double kSkinU = -40, kSkinV = 44;
// Darker than this and nearly grey along the skin hue: hair or shadow.
const double kDarkY = 50, kGreySkin = 5;

// Length of the colour's projection on the skin hue, held between grey (0) and the segment's far
// end (about 59.5). For (108, 150) the offset from grey is (-20, 22), half of (-40, 44), so the
// result is about 29.7.
double skinReach(double u, double v) {
    const double len = std::hypot(kSkinU, kSkinV);
    return std::clamp(((u - 128) * kSkinU + (v - 128) * kSkinV) / len, 0.0, len);
}

// 3 x 3 inverse by cofactors; 0 when singular.
int invert3(const double* a, double* inv) {
    const double c0 = a[4] * a[8] - a[5] * a[7];
    const double c1 = a[5] * a[6] - a[3] * a[8];
    const double c2 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    // Written as a negated comparison so that a NaN determinant is refused too. On refusal inv is
    // left untouched.
    if (!(std::fabs(det) > 1e-12)) return 0;
    inv[0] = c0 / det;
    inv[1] = (a[2] * a[7] - a[1] * a[8]) / det;
    inv[2] = (a[1] * a[5] - a[2] * a[4]) / det;
    inv[3] = c1 / det;
    inv[4] = (a[0] * a[8] - a[2] * a[6]) / det;
    inv[5] = (a[2] * a[3] - a[0] * a[5]) / det;
    inv[6] = c2 / det;
    inv[7] = (a[1] * a[6] - a[0] * a[7]) / det;
    inv[8] = (a[0] * a[4] - a[1] * a[3]) / det;
    return 1;
}

}  // namespace

double FleshFit::maha2(double y, double u, double v) const {
    const double d[3] = {y - mean[0], u - mean[1], v - mean[2]};
    double s = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s += d[r] * invCovariance[3 * r + c] * d[c];
    return s;
}

double FleshFit::thresh2() { return Pixel::thresh2; }

// Scaling both sides by S keeps the correlations between channels: with luma 4 and chroma 1 the
// variance of y grows fourfold but its covariance with u only twofold. Returns 0 when the result
// can't be inverted; mean and covariance are then already replaced while invCovariance is still
// the previous one.
int FleshFit::setModel(const double* m, const double* cov, double luma, double chroma) {
    for (int k = 0; k < 3; ++k) mean[k] = m[k];
    // S C S with S = diag(sqrt(luma), sqrt(chroma), sqrt(chroma))
    const double s[3] = {std::sqrt(luma), std::sqrt(chroma), std::sqrt(chroma)};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) covariance[3 * a + b] = cov[3 * a + b] * s[a] * s[b];
    lumaScale = luma;
    scale = chroma;
    return invert3(covariance, invCovariance);
}

// Share of the pixels inside the box (inside nonzero) or outside it (0) that the current model
// takes for skin. The image must not be empty, as its width is a divisor.
double FleshFit::accepted(const vliYUVImageRef& image, int x, int y, int w, int h,
                          int inside) const {
    const int width = image.width, height = image.pixelCount / image.width;
    const double thresh2 = Pixel::thresh2;
    long n = 0, hit = 0;
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u) {
            const bool in = u >= x && u < x + w && v >= y && v < y + h;
            if (in != (inside != 0)) continue;
            const int p = v * width + u;
            ++n;
            hit += maha2(image.getY(p), image.getU(p), image.getV(p)) < thresh2;
        }
    // A box covering the whole frame leaves no outside pixel and gives 0, so both ladders in fit()
    // can then climb to their top.
    return n ? double(hit) / n : 0;
}

// Repeats the outside test by whole cells, because scattered pixels that pass may still be too few
// to win a cell, while a dense patch wins several. Strips at the right and bottom too small for a
// full cell are not counted.
double FleshFit::cellsAccepted(const vliYUVImageRef& image, int x, int y, int w, int h) const {
    const int width = image.width, height = image.pixelCount / image.width;
    const int cw = BlobMan::cellWidth, ch = BlobMan::cellHeight;
    const double thresh2 = Pixel::thresh2;
    long cells = 0, hit = 0;
    for (int cv = 0; cv + ch <= height; cv += ch)
        for (int cu = 0; cu + cw <= width; cu += cw) {
            // A cell counts as outside when none of it lies in the box.
            if (cu < x + w && cu + cw > x && cv < y + h && cv + ch > y) continue;
            long tries = 0, ok = 0;
            // Every second pixel each way is enough for a share: an 8 x 8 cell costs 16 tests.
            for (int j = 0; j < ch; j += 2)
                for (int i = 0; i < cw; i += 2) {
                    const int p = (cv + j) * width + cu + i;
                    ++tries;
                    ok += maha2(image.getY(p), image.getU(p), image.getV(p)) < thresh2;
                }
            ++cells;
            hit += double(ok) / tries > Cell::classifyPercentThresh;
        }
    return cells ? double(hit) / cells : 0;
}

// Returns 0 on success; on failure returns 1 with the reason in why, and the model fields may then
// hold a partial result.
int FleshFit::fit(const vliYUVImageRef& image, int x, int y, int w, int h, std::string& why) {
    const int width = image.width, height = width > 0 ? image.pixelCount / width : 0;
    if (w <= 0 || h <= 0) {
        why = "the box is empty (width and height must be at least 1)";
        return 1;
    }
    // Compared without adding: x + w overflows for boxes near INT_MAX.
    if (x < 0 || y < 0 || w > width - x || h > height - y) {
        why = "the box does not lie within the " + std::to_string(width) + " x " +
              std::to_string(height) + " frame";
        return 1;
    }
    // Widened to long before multiplying, so the product isn't formed in int.
    boxPixels = long(w) * h;
    std::vector<double> px(3 * boxPixels);
    std::vector<char> keep(boxPixels, 1);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const int p = (y + v) * width + x + u;
            double* q = &px[3 * (long(v) * w + u)];
            q[0] = image.getY(p);
            q[1] = image.getU(p);
            q[2] = image.getV(p);
        }
    double m[3], cov[9];
    // Each round fits the kept pixels, then tests all box pixels again, so one dropped earlier can
    // come back once the mean has moved. The loop ends when no pixel changes sides, or after
    // kMaxRounds with the last model.
    for (int round = 0; round < kMaxRounds; ++round) {
        // Mean and covariance of the kept pixels.
        long n = 0;
        double s[3] = {0, 0, 0}, ss[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (long i = 0; i < boxPixels; ++i) {
            if (!keep[i]) continue;
            const double* q = &px[3 * i];
            ++n;
            for (int a = 0; a < 3; ++a) {
                s[a] += q[a];
                for (int b = 0; b < 3; ++b) ss[3 * a + b] += q[a] * q[b];
            }
        }
        used = n;
        if (n < kMinPixels) {
            why = "too few pixels of one colour in the box (" + std::to_string(n) + ")";
            return 1;
        }
        for (int a = 0; a < 3; ++a) m[a] = s[a] / n;
        // C = E[x x^T] - m m^T, then undo the trimming's narrowing
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                cov[3 * a + b] = (ss[3 * a + b] / n - m[a] * m[b]) / (round ? kTrimmedVariance : 1);
        // A flat box (all pixels one value in a channel) still needs a
        // model: a quarter of a code value of spread per channel.
        for (int a = 0; a < 3; ++a) cov[4 * a] += 0.25;
        if (!setModel(m, cov, 1.0, 1.0)) {
            why = "the box's colours do not give a usable model";
            return 1;
        }
        long changed = 0;
        for (long i = 0; i < boxPixels; ++i) {
            const double* q = &px[3 * i];
            const char k = maha2(q[0], q[1], q[2]) < trimBound2;
            changed += k != keep[i];
            keep[i] = k;
        }
        if (!changed) break;
    }
    // Taken before widening, so warnings() judges the box's own colours and not the scale chosen
    // below.
    chromaSpread = std::sqrt(std::max(cov[4], cov[8]));
    // Widen as far as the outside allows: brightness first, as shading and
    // the hands' own tone move skin mostly along it, then colour.
    double luma = 1.0;
    // If even factor 1 lets in too much, the loop stops at once and luma stays 1. Each step scans
    // the whole frame.
    for (double s : kLadder) {
        if (!setModel(m, cov, s, 1.0)) break;
        if (accepted(image, x, y, w, h, 0) > maxOutside) break;
        luma = s;
    }
    double chroma = 1.0;
    for (double s : kLadder) {
        if (!setModel(m, cov, luma, s)) break;
        if (accepted(image, x, y, w, h, 0) > maxOutside) break;
        chroma = s;
    }
    // A face of one even colour gives a model narrower than the person's
    // other skin: the caller may ask for a least spread in colour.
    const double least = minChromaSd * minChromaSd;
    const double narrowest = std::min(cov[4], cov[8]) * chroma;
    // Raises the narrower of the u and v variances to the floor: with variances 4 and 9, chroma
    // 1.5 and a least sd of 3, narrowest is 6 and chroma becomes 1.5 x 9 / 6 = 2.25, giving 4 x
    // 2.25 = 9. This comes after the ladder and may exceed maxOutside; the shares measured below
    // show the effect.
    if (least > 0 && narrowest > 0 && narrowest < least) chroma *= least / narrowest;
    // Needed even without a floor: a ladder that broke off has left its rejected step in the
    // model.
    setModel(m, cov, luma, chroma);
    boxAccepted = accepted(image, x, y, w, h, 1);
    outsideAccepted = accepted(image, x, y, w, h, 0);
    outsideCellsAccepted = cellsAccepted(image, x, y, w, h);
    return 0;
}

// The deviations printed are those of the widened model, while the two factors apply to variances:
// x4 in brightness means twice the fitted sd. Text beyond size is cut off.
void FleshFit::describe(char* line, int size) const {
    std::snprintf(line, size,
                  "%ld of %ld box pixels used; model y u v %.1f %.1f %.1f, sd %.1f %.1f %.1f "
                  "(widened x%g in brightness, x%g in colour); accepts %.1f %% of the box, outside "
                  "it %.2f %% of the pixels "
                  "and %.2f %% of the tracker cells",
                  used, boxPixels, mean[0], mean[1], mean[2], std::sqrt(covariance[0]),
                  std::sqrt(covariance[4]), std::sqrt(covariance[8]), lumaScale, scale,
                  100.0 * boxAccepted, 100.0 * outsideAccepted, 100.0 * outsideCellsAccepted);
}

// Distance from the skin segment, not from its endless line. Colours on the far side of grey are
// measured to grey itself. For (128, 150) the nearest point is about (117, 140), so the distance
// is about 14.8, beyond maxSkinChroma.
double FleshFit::skinChromaDistance(double u, double v) {
    const double len = std::hypot(kSkinU, kSkinV);
    const double t = skinReach(u, v);
    return std::hypot(u - 128 - t * kSkinU / len, v - 128 - t * kSkinV / len);
}

std::vector<std::string> FleshFit::warnings() const {
    std::vector<std::string> out;
    char line[256];
    // The worse of the two shares counts, since a background can pass few pixels yet fill whole
    // cells, or the reverse.
    const double outside = std::max(outsideAccepted, outsideCellsAccepted);
    if (outside > badOutside) {
        std::snprintf(line, sizeof line,
                      "the model takes %.1f %% of the frame outside the box for skin: it matches "
                      "the background, not only you, and the tracker will take the background for "
                      "the person (a box on bare skin only, other light or a plainer background "
                      "help)",
                      100.0 * outside);
        out.push_back(line);
    }
    if (skinChromaDistance(mean[1], mean[2]) > maxSkinChroma) {
        std::snprintf(line, sizeof line,
                      "the box's colour (u %.0f, v %.0f) is far from any skin tone, light or "
                      "dark: the box is not on skin",
                      mean[1], mean[2]);
        out.push_back(line);
    } else if (mean[0] < kDarkY && skinReach(mean[1], mean[2]) < kGreySkin) {
        // Grey is the segment's starting point and so has distance 0; the hue test above can't
        // catch dark hair or shadow, which is why brightness and reach are checked here.
        std::snprintf(line, sizeof line,
                      "the box's colour is dark and nearly grey (y %.0f), like hair or shadow "
                      "rather than skin",
                      mean[0]);
        out.push_back(line);
    }
    if (boxAccepted < minBoxAccepted) {
        std::snprintf(line, sizeof line,
                      "the model takes only %.0f %% of the box: the box is not on one skin colour "
                      "(hair, background or a mix of them in it)",
                      100.0 * boxAccepted);
        out.push_back(line);
    }
    if (chromaSpread > maxChromaSpread) {
        std::snprintf(line, sizeof line,
                      "the box's colours spread too far for one skin (sd %.0f in colour): it mixes "
                      "skin with hair or background",
                      chromaSpread);
        out.push_back(line);
    }
    // Excludes what the first test already reported, so the frame outside earns at most one of the
    // two messages.
    if (outside > warnOutside && outside <= badOutside) {
        std::snprintf(line, sizeof line,
                      "the model takes %.1f %% of the frame outside the box for skin; tracking may "
                      "grow into the background (a box on bare skin only, other light or a "
                      "plainer background help)",
                      100.0 * outside);
        out.push_back(line);
    }
    return out;
}

void FleshFit::use() const {
    real m[3], inv[9];
    for (int k = 0; k < 3; ++k) m[k] = static_cast<real>(mean[k]);
    for (int k = 0; k < 9; ++k) inv[k] = static_cast<real>(invCovariance[k]);
    // The inverse is passed on, not the covariance, and both parts are narrowed to real first.
    // Call only after a successful fit().
    qmMatrixRef invRef;
    invRef.set(3, 3, inv);
    BlobMan::setFleshStats(qmVectorRef(3, m), invRef);
}
