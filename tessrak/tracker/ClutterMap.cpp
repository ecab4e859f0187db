#include "tessrak/tracker/ClutterMap.h"

#include <algorithm>

#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/PartSearch.h"
#include "tessrak/tracker/Pixel.h"

namespace {
// Side of a clutter block in pixels.
const int kBlock = 4;

const Coords& coordsOfCoords(const Coords& c) { return c; }
const Coords& coordsOfPixel(const Pixel& p) { return p.coords; }
}  // namespace

void ClutterMap::size(int w, int h) {
    width_ = (w + kBlock - 1) / kBlock;
    const int rows = (h + kBlock - 1) / kBlock;
    count_ = std::max(width_ * rows, 1);
    clutter_.reset(new unsigned char[count_]());
    seen_.reset(new unsigned char[count_]());
}

int ClutterMap::blockOf(const Coords& c) const { return (c.v / kBlock) * width_ + c.u / kBlock; }

int ClutterMap::on(const Coords& c) const { return clutter_[blockOf(c)] != 0; }

template <class T, class CoordsOf>
real ClutterMap::shareOf(const llSingleP<T>& list, CoordsOf coordsOf) const {
    if (list.nodeCount == 0) return 0;
    long n = 0;
    for (llPix p = list.first(); p; p = list.next(p)) n += on(coordsOf(*list.item(p)));
    return static_cast<real>(n) / static_cast<real>(list.nodeCount);
}

real ClutterMap::share(Blob& b) const { return shareOf(b.coordList, coordsOfCoords); }

real ClutterMap::share(PartRegion& r) const { return shareOf(r.pixels, coordsOfPixel); }

void ClutterMap::note(const Blob* blobs, const int* list, int count, const int seedOf[3]) {
    // What each block shows in this initialisation: 1 a region not taken,
    // 2 a part.
    unsigned char* seen = seen_.get();
    std::fill(seen, seen + count_, 0);
    for (int c = 0; c < count; ++c) {
        const int k = list[c];
        const unsigned char what = k == seedOf[0] || k == seedOf[1] || k == seedOf[2] ? 2 : 1;
        const Blob& b = blobs[k];
        for (llPix p = b.coordList.first(); p; p = b.coordList.next(p)) {
            // A block two regions share keeps the first one's mark.
            unsigned char& s = seen[blockOf(*b.coordList.item(p))];
            if (!s) s = what;
        }
    }
    // A region not taken is clutter; under a part, clutter stays (a hand
    // taken up on the fruit bowl); where no skin colour shows any more, the
    // clutter has gone.
    for (int i = 0; i < count_; ++i)
        clutter_[i] = seen[i] == 1 || (seen[i] == 2 && clutter_[i] == 1) ? 1 : 0;
    // One block around each: the clutter's edge flickers in and out of the
    // colour test from frame to frame.
    const int rows = count_ / width_;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width_; ++x) {
            if (clutter_[y * width_ + x] != 1) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy < 0 || yy >= rows || xx < 0 || xx >= width_) continue;
                    unsigned char& n = clutter_[yy * width_ + xx];
                    if (!n) n = 2;
                }
        }
}

template <class T, class CoordsOf>
int ClutterMap::dropOf(llSingleP<T>& list, CoordsOf coordsOf) const {
    llSingleP<T> dropped;
    for (int n = list.nodeCount; n > 0; --n) {
        typename llSingleP<T>::Node* node = list.prepop();
        if (on(coordsOf(*node->item)))
            dropped.append(node);
        else
            list.append(node);
    }
    const int count = dropped.nodeCount;
    dropped.clear();
    return count;
}

int ClutterMap::drop(Blob& b) const { return dropOf(b.coordList, coordsOfCoords) ? 1 : 0; }

void ClutterMap::drop(PartRegion& r) const {
    if (dropOf(r.pixels, coordsOfPixel)) PartSearch::measure(r);
}
