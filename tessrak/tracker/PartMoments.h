#pragma once
// The parts' spatial statistics from every pixel of their regions.
//
// Growing judges a region on one pixel in sub x sub of each cell and keeps a
// cell only when enough of its samples pass. The sampled positions therefore
// stand for the region with an offset of half the step (a 2 x 2 block counts
// at its top-left pixel), and the centre jumps as the rim crosses cell
// borders (a rim cell with few samples on skin drops out whole). Sub-pixel
// work such as stereo triangulation needs better than that.
//
// Here every pixel of the cells a part holds, and of the cells around them,
// goes through the tracker's colour test (a cell deep inside a region, all
// of whose samples went to the part, counts whole); a pixel that passes is
// given to the nearest part as growing does (by the parts' sampled
// Gaussians, none when contested), and around a region only within its
// reach (rimGate). The mean and covariance of the pixels each part gets are
// what is published for the part; the tracking itself (ownership, seeds,
// confidence, the colour adapter) keeps the sampled statistics.
//
// Working storage is sized by init(); refine() allocates nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DivozAdor/qmReal"

class Blob;
class qmGaussianInvRef;
class vliYUVImageRef;

class PartMoments {
  public:
    // Around the cells a part holds, a pixel counts up to this squared
    // Mahalanobis distance from the part's sampled Gaussian: a filled
    // ellipse ends at 4, and the margin takes the rim the samples missed.
    static constexpr double rimGate = 16;

    // Storage for frames of w x h pixels in cells of cw x ch.
    void init(int w, int h, int cw, int ch);

    // A part's statistics in pixels: mean (u, v) and covariance.
    struct Part {
        real u, v, suu, svv, suv;
    };

    // The statistics of every part of parts[0 .. 2] that holds positions,
    // from the dense pixels of image (the frame the parts were grown in)
    // under the colour model flesh. A part whose sampled covariance is
    // singular, or that gets fewer than 3 pixels, is not refined. Returns
    // the number of parts refined.
    int refine(Blob* const parts[3], const vliYUVImageRef& image, const qmGaussianInvRef& flesh);

    // Part k's statistics from the last refine(), while b (the part then)
    // still holds the positions they were refined from; else null.
    const Part* of(int k, Blob& b) const;

    // Pixels each part got in the last refine() (0: not refined).
    int pixels[3] = {0, 0, 0};

  private:
    struct Reach;
    struct Sums;
    class ColourTest;
    // The steps of refine(): each usable part's cells marked (returns how
    // many parts take part, their indices in order), the ring around them,
    // the cells that count whole; one cell's pixels summed; the statistics
    // from the sums.
    int markParts(Blob* const parts[3], Reach reach[3], int order[3]);
    void markRings(size_t held);
    void markInteriors(size_t held);
    void sumCell(int cell, int mark, const vliYUVImageRef& image, const ColourTest& test,
                 const Reach reach[3], const int order[3], int active, Sums sums[3]) const;
    int publish(Blob* const parts[3], const Reach reach[3], const Sums sums[3]);

    int width_ = 0, height_ = 0;
    int cellWidth_ = 1, cellHeight_ = 1;
    int cellsWide_ = 0, cellsHigh_ = 0;
    // Per cell: bit k when part k holds a position in it, bit 3 + k when the
    // cell lies next to one of part k's cells.
    std::vector<std::uint8_t> marks_;
    std::vector<std::uint16_t> counts_;  // per cell, the positions the parts hold in it
    std::vector<int> marked_;            // the cells with marks, to scan and clear
    Part part_[3] = {};
    // What each refined part held: its sampled mean and position count.
    real fromMean_[3][2] = {};
    int fromCount_[3] = {0, 0, 0};
};
