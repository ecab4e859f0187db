// The room's clutter (-adapt): the regions of skin colour an
// initialisation did not take as head or hands (a fruit bowl, a wooden
// board, a box) are remembered in blocks of the frame until the next
// initialisation. A tracked part does not keep pixels on them, so a hand
// that passes over the fruit bowl on its way out of view is lost with the
// hand instead of staying on the fruit, and a region lying mostly on them
// is not taken up as a part.
#include <algorithm>

#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/PartSearch.h"
#include "tessrak/tracker/Pixel.h"

namespace {
// Side of a clutter block in pixels.
const int kBlock = 4;
}  // namespace

void BlobMan::sizeClutter() {
    clutterWidth = (imageWidth + kBlock - 1) / kBlock;
    const int h = (imageHeight + kBlock - 1) / kBlock;
    clutterCount = std::max(clutterWidth * h, 1);
    clutter.reset(new unsigned char[clutterCount]());
    clutterSeen.reset(new unsigned char[clutterCount]());
}

int BlobMan::blockOf(const Coords& c) const { return (c.v / kBlock) * clutterWidth + c.u / kBlock; }

int BlobMan::onClutter(const Coords& c) const { return clutter[blockOf(c)] != 0; }

template <class T, class CoordsOf>
real BlobMan::clutterShareOf(const llSingleP<T>& list, CoordsOf coordsOf) const {
    if (list.nodeCount == 0) return 0;
    long on = 0;
    for (llPix p = list.first(); p; p = list.next(p)) on += onClutter(coordsOf(*list.item(p)));
    return static_cast<real>(on) / static_cast<real>(list.nodeCount);
}

real BlobMan::clutterShare(Blob& b) const {
    return clutterShareOf(b.coordList, [](const Coords& c) -> const Coords& { return c; });
}

real BlobMan::clutterShare(PartRegion& r) const {
    return clutterShareOf(r.pixels, [](const Pixel& p) -> const Coords& { return p.coords; });
}

void BlobMan::noteClutter(const int seedOf[3]) {
    // What each block shows in this initialisation: 1 a region not taken,
    // 2 a part.
    unsigned char* seen = clutterSeen.get();
    std::fill(seen, seen + clutterCount, 0);
    for (int c = 0; c < cullBlobCount; ++c) {
        const int k = cullBlobList[c];
        const unsigned char what = k == seedOf[0] || k == seedOf[1] || k == seedOf[2] ? 2 : 1;
        Blob& b = blobList[k];
        for (llPix p = b.coordList.first(); p; p = b.coordList.next(p)) {
            // A block two regions share keeps the first one's mark.
            unsigned char& s = seen[blockOf(*b.coordList.item(p))];
            if (!s) s = what;
        }
    }
    // A region not taken is clutter; under a part, clutter stays (a hand
    // taken up on the fruit bowl); where no skin colour shows any more, the
    // clutter has gone.
    for (int i = 0; i < clutterCount; ++i)
        clutter[i] = seen[i] == 1 || (seen[i] == 2 && clutter[i] == 1) ? 1 : 0;
    // One block around each: the clutter's edge flickers in and out of the
    // colour test from frame to frame.
    const int h = clutterCount / clutterWidth;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < clutterWidth; ++x) {
            if (clutter[y * clutterWidth + x] != 1) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy < 0 || yy >= h || xx < 0 || xx >= clutterWidth) continue;
                    unsigned char& n = clutter[yy * clutterWidth + xx];
                    if (!n) n = 2;
                }
        }
}

template <class T, class CoordsOf>
int BlobMan::dropClutterOf(llSingleP<T>& list, CoordsOf coordsOf) const {
    llSingleP<T> dropped;
    for (int n = list.nodeCount; n > 0; --n) {
        typename llSingleP<T>::Node* node = list.prepop();
        if (onClutter(coordsOf(*node->item)))
            dropped.append(node);
        else
            list.append(node);
    }
    const int count = dropped.nodeCount;
    dropped.clear();
    return count;
}

int BlobMan::dropClutter(int which) {
    int emptied = 0;
    for (int i = 0; i < 3; ++i) {
        if (!(which & (1 << i))) continue;
        Blob* b = parts[i];
        if (dropClutterOf(b->coordList, [](const Coords& c) -> const Coords& { return c; }))
            b->spatialFlag = 0;
        if (b->coordList.nodeCount == 0) emptied |= 1 << i;
    }
    return emptied;
}

void BlobMan::dropClutter(PartRegion& r) const {
    if (dropClutterOf(r.pixels, [](const Pixel& p) -> const Coords& { return p.coords; }))
        PartSearch::measure(r);
}
