/*
 * Learns, for each pair of pixels, the colour that stays put in front of the camera, and can copy
 * a frame with that still room painted over. Both mask() and watch() first fit the stores to the
 * frame, then set the keep flags, then run see(), which does all the learning and leaves per-pair
 * results that roomShare() and movedShare() read afterwards. mask() shields the tracked parts and
 * face and writes the copy; watch() shields nothing and writes none.
 */
#include "tessrak/tracker/StillBackground.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qmStatistics/qmGaussianRef.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"

// Counts the frame that brings the colour in: at 30, one sighting and 29 matching frames make it
// room. see() caps it at 255.
int StillBackground::settleFrames = 30;
int StillBackground::lumaTolerance = 12;
int StillBackground::chromaTolerance = 6;
real StillBackground::keepSds = 2;
real StillBackground::keepFace = 1.5;

namespace {

// Kept only stops learning; a kept pair that matches the known room is still painted over. Face
// stops the painting, and keepBox() gets both flags for the face.
constexpr unsigned char Kept = 1;
constexpr unsigned char Face = 2;
// No skin has this much blue and this little red chroma: never flesh.
constexpr unsigned char Painted[4] = {240, 16, 16, 16};

}  // namespace

void StillBackground::size(int w, int h) {
    width_ = w;
    height_ = h;
    // The store holds whole pairs in pixel order, across rows for an odd
    // width.
    pairs_ = (w * h + 1) / 2;
    // The new arrays start with indeterminate contents, so forget() has to follow. It leaves room_
    // alone, since that is read only where known_ is set.
    room_.reset(new unsigned short[4 * pairs_]);
    settling_.reset(new unsigned char[4 * pairs_]);
    settled_.reset(new unsigned char[pairs_]);
    known_.reset(new unsigned char[pairs_]);
    keep_.reset(new unsigned char[pairs_]);
    shown_.reset(new unsigned char[pairs_]);
    quiet_.reset(new unsigned char[pairs_]);
    copy_.reset(new unsigned char[4 * static_cast<size_t>(pairs_)]);
    maskedImage_ = vliYUVImageRef(w, h, copy_.get());
    forget();
}

void StillBackground::forget() {
    if (!pairs_) return;
    std::memset(settled_.get(), 0, pairs_);
    std::memset(known_.get(), 0, pairs_);
    std::memset(shown_.get(), 0, pairs_);
    std::memset(quiet_.get(), 0, pairs_);
    std::memset(settling_.get(), 0, 4 * static_cast<size_t>(pairs_));
    clearKeep();
}

void StillBackground::clearKeep() { std::memset(keep_.get(), 0, pairs_); }

// With an odd width a pair can straddle two rows, so fn may get it twice: at width 5, pixel 4 of
// row 0 and pixel 0 of row 1 are both pair 2. fn must tolerate repeats, as the OR in keepBox()
// does.
template <class Fn>
void StillBackground::forPairs(int x0, int y0, int x1, int y1, Fn fn) const {
    x0 = std::max(0, x0), x1 = std::min(width_ - 1, x1);
    y0 = std::max(0, y0), y1 = std::min(height_ - 1, y1);
    // Halving could otherwise let an empty range through: a box left of the frame clamps to 0 ..
    // -1, and in row 0 both ends divide to pair 0.
    if (x0 > x1) return;
    for (int y = y0; y <= y1; ++y)
        for (int p = (y * width_ + x0) / 2, end = (y * width_ + x1) / 2; p <= end; ++p) fn(p);
}

void StillBackground::keepBox(real u0, real v0, real u1, real v1, unsigned char what) {
    forPairs(static_cast<int>(std::floor(u0)), static_cast<int>(std::floor(v0)),
             static_cast<int>(std::ceil(u1)), static_cast<int>(std::ceil(v1)),
             [&](int p) { keep_[p] |= what; });
}

void StillBackground::keepPerson(BlobMan& bm) {
    clearKeep();
    const FaceAnchor& f = bm.face;
    for (Blob* part : bm.parts) {
        if (!part || part->coordList.nodeCount == 0) continue;
        const qmGaussianRef& g = part->computeSpatial();
        // The 2 pixels keep a box around a part with no spread; a variance of 25 gives 2 * 5 + 2 =
        // 12 pixels each side of the mean.
        const real su = keepSds * std::sqrt(std::fmax(g.covariance(0, 0), 0.0f)) + 2;
        const real sv = keepSds * std::sqrt(std::fmax(g.covariance(1, 1), 0.0f)) + 2;
        keepBox(g.mean[0] - su, g.mean[1] - sv, g.mean[0] + su, g.mean[1] + sv, Kept);
    }
    if (f.known) {
        const real hw = 0.5 * keepFace * f.width, hh = 0.5 * keepFace * f.height;
        keepBox(f.u - hw, f.v - hh, f.u + hw, f.v + hh, Kept | Face);
    }
}

void StillBackground::sizeFor(const vliYUVImageRef& image) {
    // A change of frame size discards everything learnt.
    if (image.width != width_ || image.getHeight() != height_) size(image.width, image.getHeight());
}

// The order matters: sizing may replace and clear keep_, and see() reads the flags keepPerson()
// sets. The next call overwrites the returned image.
vliYUVImageRef& StillBackground::mask(const vliYUVImageRef& image, BlobMan& bm) {
    sizeFor(image);
    keepPerson(bm);
    see(image, copy_.get());
    return maskedImage_;
}

void StillBackground::watch(const vliYUVImageRef& image) {
    sizeFor(image);
    clearKeep();
    see(image, nullptr);
}

// Counts pixels, not pairs, so with step 1 a pair half inside the box weighs half as much. A box
// that misses the frame gives 0.
template <class Test>
real StillBackground::shareOf(int x, int y, int w, int h, int step, Test test) const {
    const int x0 = std::max(0, x), x1 = std::min(width_, x + w);
    const int y0 = std::max(0, y), y1 = std::min(height_, y + h);
    int all = 0, hit = 0;
    for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; c += step) {
            ++all;
            hit += test((r * width_ + c) / 2);
        }
    return all ? real(hit) / real(all) : 0;
}

real StillBackground::roomShare(int x, int y, int w, int h) const {
    return shareOf(x, y, w, h, 1, [&](int p) { return shown_[p] != 0; });
}

// quiet_ stops at 255, so frames must not exceed that, or every pair counts as moved.
real StillBackground::movedShare(int x, int y, int w, int h, int frames) const {
    // A large box (a body's): one pixel of each pair is enough.
    return shareOf(x, y, w, h, 2, [&](int p) { return quiet_[p] < frames; });
}

void StillBackground::see(const vliYUVImageRef& image, unsigned char* out) {
    // Locals throughout: the byte stores may alias anything, members too.
    const unsigned char* in = image.data;
    const int ty = lumaTolerance, tc = chromaTolerance;
    // Within tolerance of the room, kept in 16ths, and of the settling
    // colour, in code values; bytes U, Y, V, Y.
    const auto nearRoom = [=](const unsigned char* x, const unsigned short* r) {
        return std::abs(16 * x[0] - r[0]) <= 16 * tc && std::abs(16 * x[1] - r[1]) <= 16 * ty &&
               std::abs(16 * x[2] - r[2]) <= 16 * tc && std::abs(16 * x[3] - r[3]) <= 16 * ty;
    };
    const auto near = [=](const unsigned char* x, const unsigned char* s) {
        return std::abs(x[0] - s[0]) <= tc && std::abs(x[1] - s[1]) <= ty &&
               std::abs(x[2] - s[2]) <= tc && std::abs(x[3] - s[3]) <= ty;
    };
    // The count is a byte.
    const int settle = std::min(settleFrames, 255);
    const int pairs = pairs_;
    unsigned short* const roomAll = room_.get();
    unsigned char* const settlingAll = settling_.get();
    unsigned char* const settled = settled_.get();
    unsigned char* const known = known_.get();
    const unsigned char* const keepAll = keep_.get();
    unsigned char* const shown = shown_.get();
    unsigned char* const quietAll = quiet_.get();
    int masked = 0;
    for (int p = 0; p < pairs; ++p) {
        const unsigned char* x = in + 4 * p;
        unsigned short* room = roomAll + 4 * p;
        const unsigned char keep = keepAll[p];
        const bool isRoom = known[p] && nearRoom(x, room);
        shown[p] = isRoom;
        unsigned char& quiet = quietAll[p];
        // A sixteenth of the difference per frame: room 1600 (value 100) seeing 108 moves by 128 /
        // 16 to 1608. Differences under one code value truncate to no step.
        if (isRoom) {
            // The room's light drifts: it follows where it shows.
            for (int c = 0; c < 4; ++c) room[c] = room[c] + (16 * x[c] - room[c]) / 16;
            if (quiet < 255) ++quiet;
        } else {
            unsigned char* s = settlingAll + 4 * p;
            // The comparison is with the colour that began the run, which is not updated, so a
            // slow change also restarts the count once it leaves the tolerance.
            if (!settled[p] || !near(x, s)) {
                std::memcpy(s, x, 4);
                settled[p] = 1;
                quiet = 0;
            } else {
                if (quiet < 255) ++quiet;
                // The person is never learnt.
                if (!(keep & Kept) && ++settled[p] >= settle) {
                    for (int c = 0; c < 4; ++c) room[c] = static_cast<unsigned short>(16 * s[c]);
                    known[p] = 1;
                    // Zero means no settling colour is held, so the next frame that does not match
                    // the room starts a new run. Until a run completes, the old room colour stays
                    // known and is recognised again when uncovered.
                    settled[p] = 0;
                }
            }
        }
        if (!out) continue;
        if (isRoom && !(keep & Face)) {
            std::memcpy(out + 4 * p, Painted, 4);
            ++masked;
        } else {
            std::memcpy(out + 4 * p, x, 4);
        }
    }
    masked_ = masked;
}
