#pragma once
// A person drawn as three flesh regions on synthetic frames, and a fixture
// that puts the blob manager's class-wide settings back to their defaults
// with the frames' colour model.
#include <gtest/gtest.h>

#include <string>

#include "LinkedList/llSingleP.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Cell.h"
#include "testsupport/FrameMaker.h"

namespace tl {

inline ::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" not in \"" << text << "\"";
}

struct Region {
    double u, v, ru, rv;
};

// Head high in the middle, one hand low on each side of a 320 x 240 frame.
inline Region headAt(double u = 160, double v = 60) { return {u, v, 20, 26}; }
inline Region handAt(double u, double v = 160) { return {u, v, 15, 18}; }

inline void paint(FrameMaker& f, const Region& r) {
    f.fillEllipse(r.u, r.v, r.ru, r.rv, FrameMaker::flesh());
}

class BlobManTest : public ::testing::Test {
  protected:
    static constexpr int W = 320;
    static constexpr int H = 240;

    void SetUp() override {
        BlobMan::maxCullBlobs = 1000;
        BlobMan::cullMinBlob = 20;
        BlobMan::blobSpacing = 10;
        BlobMan::blobOffset = 5;
        BlobMan::verbose = 0;
        BlobMan::cellWidth = 12;
        BlobMan::cellHeight = 12;
        BlobMan::coopMode = 3;
        BlobMan::crashRatio = 0.1f;
        BlobMan::existenceThresh = 100;
        Blob::subWoohoo = 2;
        Cell::classifyPercentThresh = 0.2f;
        setColourModel(BlobMan::fleshClass);
    }

    // Three separated regions: head, the hand on the image's left, the hand
    // on the image's right.
    static void paintPerson(FrameMaker& f, const Region& head, const Region& left,
                            const Region& right) {
        paint(f, head);
        paint(f, left);
        paint(f, right);
    }

    static void expectMeanNear(BlobMan& bm, int part, double u, double v, double tol = 2.5) {
        const qmVectorRef& m = bm.parts[part]->computeSpatial().mean;
        EXPECT_NEAR(m[0], u, tol) << "part " << part;
        EXPECT_NEAR(m[1], v, tol) << "part " << part;
    }
};

// A blob manager set up for one W x H frame, and an empty frame to paint on.
class BlobManOnAFrame : public BlobManTest {
  protected:
    void SetUp() override {
        BlobManTest::SetUp();
        bm.init(W, H);
    }

    BlobMan bm;
    FrameMaker f{W, H};
};

}  // namespace tl
