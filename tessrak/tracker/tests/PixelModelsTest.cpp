// The block tests of PixelModels against the one-pixel tests of Pixel: the
// same colour decision for every byte triple, the same owner, crash counts
// and distances for positions around close and distant blobs, and the same
// accepted samples for every cell of demo-scene frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "qmStatistics/qmGaussianInv.h"
#include "tessrak/tracker/Cell.h"
#include "tessrak/tracker/CellImage.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/PixelModels.h"
#include "tessrak/tracker/StateImage.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

constexpr int block = PixelModels::block;

struct ColourModel {
    const char* name;
    real mean[3];
    real inv[9];
};

// The demo's skin model, a narrow trained-looking one with strong
// correlations, and a very wide one whose threshold surface crosses the
// byte cube's faces.
std::vector<ColourModel> colourModels() {
    std::vector<ColourModel> models;
    ColourModel demo{"demo", {}, {}};
    for (int i = 0; i < 3; ++i) demo.mean[i] = real(vlDemoScene::fleshMean[i]);
    for (int i = 0; i < 9; ++i) demo.inv[i] = real(vlDemoScene::fleshInvCovariance[i]);
    models.push_back(demo);
    models.push_back({"narrow",
                      {171.25f, 101.5f, 160.125f},
                      {0.011f, 0.0132f, -0.009f, 0.0132f, 0.21f, 0.07f, -0.009f, 0.07f, 0.17f}});
    models.push_back(
        {"wide",
         {128.0f, 128.0f, 128.0f},
         {0.0004f, 0.0001f, 0.0f, 0.0001f, 0.0009f, -0.0002f, 0.0f, -0.0002f, 0.0011f}});
    return models;
}

void setGaussian(qmGaussianInv& g, int dim, const real* mean, const real* inv) {
    qmMatrixRef m;
    m.set(dim, dim, const_cast<real*>(inv));
    g.set(qmVectorRef(dim, const_cast<real*>(mean)), m);
}

qmGaussianInv makeGaussian(int dim, const real* mean, const real* inv) {
    qmGaussianInv g;
    setGaussian(g, dim, mean, inv);
    return g;
}

class PixelModelsTest : public testing::Test {
  protected:
    void SetUp() override {
        Pixel::thresh2 = 9.0f;
        Pixel::mutualThresh = 0.8f;
    }
};

TEST_F(PixelModelsTest, ColourDecisionMatchesPixelClassifyForEveryByteTriple) {
    for (const ColourModel& cm : colourModels()) {
        qmGaussianInv colour = makeGaussian(3, cm.mean, cm.inv);
        ASSERT_EQ(colour.state, 0u) << cm.name;
        PixelModels models;
        ASSERT_EQ(models.load(colour, 0, nullptr), 1) << cm.name;

        long accepted = 0, mismatches = 0;
        alignas(32) real y[block], u[block], v[block], zero[block] = {}, m2[block];
        real blobDist2[PixelModels::maxBlobs][block];
        Pixel p;
        p.coords = Coords(0, 0);
        for (int uu = 0; uu < 256; ++uu) {
            for (int vv = 0; vv < 256; ++vv) {
                for (int y0 = 0; y0 < 256; y0 += block) {
                    for (int k = 0; k < block; ++k) {
                        y[k] = real(y0 + k);
                        u[k] = real(uu);
                        v[k] = real(vv);
                    }
                    models.distances(y, u, v, zero, zero, m2, blobDist2);
                    for (int k = 0; k < block; ++k) {
                        p.yuv[0] = y[k];
                        p.yuv[1] = u[k];
                        p.yuv[2] = v[k];
                        const int expected = p.classify(colour, 0, nullptr, nullptr, nullptr);
                        Pixel q = p;
                        const int got = models.classify(q, m2[k], blobDist2, k, nullptr, nullptr);
                        // The same sums: the same value, not merely the same side.
                        if (got != expected || m2[k] != Pixel::maha2_tmp) ++mismatches;
                        accepted += got;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << cm.name;
        // Each model accepts some colours and refuses others.
        EXPECT_GT(accepted, 0) << cm.name;
        EXPECT_LT(accepted, 256L * 256 * 256) << cm.name;
    }
}

TEST_F(PixelModelsTest, OwnershipMatchesPixelClassifyAroundCloseAndDistantBlobs) {
    const ColourModel cm = colourModels()[0];
    qmGaussianInv colour = makeGaussian(3, cm.mean, cm.inv);
    // Two blobs side by side (contested pixels between them), a third far
    // off; then three blobs in a row, the middle one elongated.
    const real layouts[2][3][6] = {
        {{40, 50, 0.02f, 0.001f, 0.001f, 0.03f},
         {52, 50, 0.02f, -0.002f, -0.002f, 0.02f},
         {200, 150, 0.005f, 0, 0, 0.005f}},
        {{30, 30, 0.01f, 0, 0, 0.01f},
         {60, 30, 0.002f, 0.001f, 0.001f, 0.05f},
         {90, 30, 0.01f, 0, 0, 0.01f}},
    };
    for (const auto& layout : layouts) {
        // The tests take an array of the reference form, as the tracker keeps it.
        qmGaussianInv store[3];
        qmGaussianInvRef space[3];
        for (int b = 0; b < 3; ++b) {
            setGaussian(store[b], 2, layout[b], layout[b] + 2);
            space[b].set(store[b]);
        }
        PixelModels models;
        ASSERT_EQ(models.load(colour, 3, space), 1);

        alignas(32) real y[block], u[block], v[block], pu[block], pv[block], m2[block];
        real blobDist2[PixelModels::maxBlobs][block];
        for (int k = 0; k < block; ++k) {
            y[k] = cm.mean[0];
            u[k] = cm.mean[1];
            v[k] = cm.mean[2];
        }
        long contested = 0, mismatches = 0;
        for (int row = 0; row < 200; ++row) {
            for (int col = 0; col < 240; col += block) {
                for (int k = 0; k < block; ++k) {
                    pu[k] = real(col + k);
                    pv[k] = real(row);
                }
                models.distances(y, u, v, pu, pv, m2, blobDist2);
                for (int k = 0; k < block; ++k) {
                    Pixel p;
                    p.coords = Coords(col + k, row);
                    std::memcpy(p.yuv, cm.mean, sizeof p.yuv);
                    Pixel q = p;
                    real dist2[3], gotDist2[3];
                    int crash[3] = {0, 0, 0}, gotCrash[3] = {0, 0, 0};
                    const int expected = p.classify(colour, 3, space, dist2, crash);
                    const int got = models.classify(q, m2[k], blobDist2, k, gotDist2, gotCrash);
                    bool same = got == expected && q.whichClass == p.whichClass;
                    for (int b = 0; b < 3; ++b)
                        same = same && gotDist2[b] == dist2[b] && gotCrash[b] == crash[b];
                    if (!same) ++mismatches;
                    if (!expected) ++contested;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The layouts do reach the contested case.
        EXPECT_GT(contested, 0);
    }
}

// Every cell of a frame, sampled as the region growing samples it, through
// the block path and through Pixel::set and Pixel::classify one at a time:
// the same stack, crash counts and distances, the same owner for every
// sample that passes the colour test, and no other pixel written.
void expectSameCells(const vliYUVImageRef& image, const qmGaussianInv& colour, int n,
                     qmGaussianInvRef* space, int cellSize, int sub) {
    StateImage<Pixel> pixels;
    pixels.init(image.width, image.getHeight());
    for (int i = 0; i < pixels.pixelCount; ++i)
        pixels.array[i].data.coords = Coords(i % image.width, i / image.width);
    CellImage cells;
    cells.init(&pixels, cellSize, cellSize);
    PixelModels models;
    ASSERT_EQ(models.load(colour, n, space), 1);

    long acceptedCells = 0, mismatches = 0;
    for (int c = 0; c < cells.pixelCount; ++c) {
        Cell& cell = cells.array[c].data;
        // Pixels the block path does not decide keep this.
        const std::int16_t untouched = 99;
        for (int k = 0; k < cell.pixelCount; ++k) cell.array[k]->whichClass = untouched;
        real dist2[3] = {-1, -1, -1};
        int crash[3] = {0, 0, 0};
        const int got = cell.setAndClassify(image, models, dist2, crash, sub);
        std::vector<Pixel*> gotStack(cell.stack, cell.stack + cell.stackCount);
        std::vector<int> gotClass;
        for (int k = 0; k < cell.pixelCount; ++k) gotClass.push_back(cell.array[k]->whichClass);

        // A cell without an origin reads the positions from its pixels:
        // the same decisions.
        const Coords origin = cell.origin;
        cell.origin = Coords(-1, -1);
        real loneDist2[3] = {-1, -1, -1};
        int loneCrash[3] = {0, 0, 0};
        const int lone = cell.setAndClassify(image, models, loneDist2, loneCrash, sub);
        bool sameAlone = lone == got &&
                         std::vector<Pixel*>(cell.stack, cell.stack + cell.stackCount) == gotStack;
        for (int b = 0; b < n; ++b)
            sameAlone = sameAlone && loneCrash[b] == crash[b] && loneDist2[b] == dist2[b];
        cell.origin = origin;
        if (!sameAlone) ++mismatches;

        real refDist2[3] = {-1, -1, -1};
        int refCrash[3] = {0, 0, 0};
        std::vector<Pixel*> refStack;
        // Samples that pass the colour test: the only pixels the block path writes.
        std::vector<bool> decided(cell.pixelCount, false);
        int tries = 0;
        const int h = cell.pixelCount / cell.width;
        for (int j = 0; j < h; j += sub) {
            for (int i = 0; i < cell.width; i += sub) {
                Pixel* p = cell.array[j * cell.width + i];
                ++tries;
                p->set(image);
                if (p->classify(colour, n, space, refDist2, refCrash)) refStack.push_back(p);
                decided[j * cell.width + i] = !(Pixel::maha2_tmp > Pixel::thresh2);
            }
        }
        const int expected = float(refStack.size()) / float(tries) > Cell::classifyPercentThresh;
        bool same = got == expected && gotStack == refStack;
        for (int k = 0; k < cell.pixelCount; ++k)
            same = same && gotClass[k] == (decided[k] ? cell.array[k]->whichClass : untouched);
        for (int b = 0; b < n; ++b)
            same = same && crash[b] == refCrash[b] && dist2[b] == refDist2[b];
        if (!same) ++mismatches;
        acceptedCells += expected;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(acceptedCells, 0);
}

TEST_F(PixelModelsTest, CellsOfDemoFramesMatchTheOnePixelTests) {
    const ColourModel cm = colourModels()[0];
    qmGaussianInv colour = makeGaussian(3, cm.mean, cm.inv);
    for (vlDemoScene::Kind kind : {vlDemoScene::Plain, vlDemoScene::Room}) {
        vlDemoScene scene(640, 480, 2, kind);
        std::vector<unsigned char> bytes(size_t(scene.getWidth()) * scene.getHeight() * 2);
        for (long frame : {0L, 170L, 333L}) {
            vlDemoTruth truth;
            scene.render(frame, bytes.data(), &truth);
            vliYUVImageRef image(scene.getWidth(), scene.getHeight(), bytes.data());
            SCOPED_TRACE(testing::Message() << "kind " << kind << " frame " << frame);
            // Colour alone, as the seed search grows; then owned by blobs at
            // the true parts.
            expectSameCells(image, colour, 0, nullptr, 12, 2);
            qmGaussianInv store[3];
            qmGaussianInvRef space[3];
            for (int b = 0; b < 3; ++b) {
                const vlDemoPart& part = truth.part[b];
                const double det = part.suu * part.svv - part.suv * part.suv;
                const real mean[2] = {real(part.u), real(part.v)};
                const real inv[4] = {real(part.svv / det), real(-part.suv / det),
                                     real(-part.suv / det), real(part.suu / det)};
                setGaussian(store[b], 2, mean, inv);
                space[b].set(store[b]);
            }
            // The tracker's grid (rows of whole pairs), cells starting on
            // the second pixel of a pair, and a step that is not 2.
            for (const auto& grid : {std::make_pair(12, 2), std::make_pair(7, 2),
                                     std::make_pair(12, 3), std::make_pair(9, 1)}) {
                SCOPED_TRACE(testing::Message()
                             << "cells " << grid.first << " step " << grid.second);
                expectSameCells(image, colour, 3, space, grid.first, grid.second);
            }
        }
    }
}

}  // namespace
