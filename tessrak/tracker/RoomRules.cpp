#include "tessrak/tracker/RoomRules.h"

#include <cmath>

#include "qmStatistics/qmGaussianRef.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"

namespace {

// Whether two parts' outlines (two standard deviations out, as a filled
// ellipse's edge lies) come within the sum of their extents of each other:
// the reach of a frame's motion. Flesh of the room can join two parts far
// apart, and the pixels it contests between them are no contact.
bool nearEachOther(const qmGaussianRef& a, const qmGaussianRef& b) {
    const real du = b.mean[0] - a.mean[0], dv = b.mean[1] - a.mean[1];
    const real d2 = du * du + dv * dv;
    if (d2 <= 0) return true;
    const auto extent = [&](const qmGaussianRef& g) {
        const real var = (du * du * g.covariance(0, 0) + 2 * du * dv * g.covariance(0, 1) +
                          dv * dv * g.covariance(1, 1)) /
                         d2;
        return std::sqrt(std::fmax(var, 0.0f));
    };
    return std::sqrt(d2) < 3 * (extent(a) + extent(b));
}

}  // namespace

// The room's rules: each hook hands over to the manager's own room state.
class InRoom final : public RoomRules {
  public:
    explicit InRoom(BlobMan& bm) : bm_(bm) {}

    int chooseSeeds(int seedOf[3], const vliYUVImageRef& image) override {
        if (!bm_.seedsInRoom(seedOf, image)) return 0;
        bm_.clutterMap.note(bm_.blobList.get(), bm_.cullBlobList.get(), bm_.cullBlobCount, seedOf);
        return 1;
    }
    bool seedsAreCentres() const override { return true; }
    // The head was chosen by size or by its predicted place instead.
    bool correctsLowHead() const override { return false; }
    // Each part was chosen by its predicted place (and the hands by colour).
    bool seedsKeepIdentities() const override { return true; }
    void learnColours(const vliYUVImageRef& image) override {
        bm_.handColours.note(bm_.parts, image);
    }
    int dropClutter(int which) override {
        int emptied = 0;
        for (int i = 0; i < 3; ++i) {
            if (!(which & (1 << i))) continue;
            Blob* b = bm_.parts[i];
            if (bm_.clutterMap.drop(*b)) b->spatialFlag = 0;
            if (b->coordList.nodeCount == 0) emptied |= 1 << i;
        }
        return emptied;
    }
    void dropClutter(PartRegion& r) override { bm_.clutterMap.drop(r); }
    bool sizesOnReturn() const override { return true; }
    bool handsSwapped(Blob& head, Blob& left, Blob& right,
                      const vliYUVImageRef& image) const override {
        return bm_.handColours.swapped(head, left, right, image);
    }
    real pixelGate() const override { return BlobMan::partGate2; }
    bool contact(const qmGaussianRef& a, const qmGaussianRef& b) const override {
        return nearEachOther(a, b);
    }

  private:
    BlobMan& bm_;
};

std::unique_ptr<RoomRules> roomRules(BlobMan& blobMan) {
    return std::unique_ptr<RoomRules>(new InRoom(blobMan));
}
