// Identities through contact: after a collision or a lost part, the parts
// found by the re-initialisation take the identities whose predicted places
// they are nearest to, rather than the places-only labels of a first start.
#include <gtest/gtest.h>

#include <functional>

#include "testsupport/BlobManScene.h"

namespace tl {
namespace {

class BlobManMatch : public BlobManOnAFrame {
  protected:
    // Frame k of a clip: where each part is.
    using Clip = std::function<void(int k, Region& head, Region& left, Region& right)>;

    // Plays frames 0 ... n-1 and returns how many were published valid.
    int play(const Clip& clip, int n) {
        int valid = 0;
        for (int k = 0; k < n; ++k) {
            FrameMaker f(W, H);
            Region head = headAt(), left = handAt(0), right = handAt(0);
            clip(k, head, left, right);
            paintPerson(f, head, left, right);
            const int status = bm.process(f.image());
            if (status == 0 && bm.mode != 0) ++valid;
            last = {head, left, right};
        }
        return valid;
    }

    struct {
        Region head, left, right;
    } last;
};

// The hands cross at speed: they meet in the middle (a collision, then
// frames with only two regions) and come out on each other's side.
TEST_F(BlobManMatch, HandsCrossingOverKeepTheirIdentities) {
    const Clip cross = [](int k, Region& head, Region& left, Region& right) {
        head = headAt();
        left = handAt(250 - 6 * k);  // the left hand starts on the image's right
        right = handAt(70 + 6 * k);
    };
    const int n = 30;  // ends at 76 and 244: well apart again
    EXPECT_GT(play(cross, n), 15);
    ASSERT_EQ(bm.mode, 1);
    expectMeanNear(bm, 0, last.head.u, last.head.v);
    expectMeanNear(bm, 1, last.left.u, last.left.v);
    expectMeanNear(bm, 2, last.right.u, last.right.v);
}

// A hand passes in front of the face, at the face's height, and leaves it
// on the other side.
TEST_F(BlobManMatch, HandPassingTheFaceKeepsItsIdentity) {
    const Clip pass = [](int k, Region& head, Region& left, Region& right) {
        head = headAt(160, 60);
        left = handAt(250 - 7 * k, 70);
        right = handAt(40, 180);
    };
    const int n = 28;  // ends at u = 61, left of the face
    EXPECT_GT(play(pass, n), 15);
    ASSERT_EQ(bm.mode, 1);
    expectMeanNear(bm, 0, last.head.u, last.head.v);
    expectMeanNear(bm, 1, last.left.u, last.left.v);
    expectMeanNear(bm, 2, last.right.u, last.right.v);
}

// A first start and a client's restart label the parts by their places: the
// hand on the image's right is the left hand, whatever came before.
TEST_F(BlobManMatch, RestartLabelsByPlacesAlone) {
    const Clip crossed = [](int, Region& head, Region& left, Region& right) {
        head = headAt();
        left = handAt(70);
        right = handAt(250);
    };
    const Clip apart = [](int, Region& head, Region& left, Region& right) {
        head = headAt();
        left = handAt(250);
        right = handAt(70);
    };
    play(apart, 3);
    bm.restart();
    play(crossed, 1);
    ASSERT_EQ(bm.mode, 1);
    expectMeanNear(bm, 1, 250, 160);
    expectMeanNear(bm, 2, 70, 160);
}

}  // namespace
}  // namespace tl
