/*
 * Runs the detector on scenes rendered at test time and checks its first box against the head
 * position the renderer reports. The detection tests share one detector that is loaded on first
 * use, while the bad-folder test builds a new one for each case so that it starts unloaded. Other
 * tests cover a restricted region, pictures without a person, the output capacity and the
 * environment variable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tessrak/face/FaceDetector.h"
#include "tessrak/face/tests/SceneFrame.h"

namespace {

FaceDetector& loadedDetector() {
    // Static, so that the cascades are read once per process; after a failed load the next call
    // tries again and reports it again.
    static FaceDetector d;
    if (!d.loaded()) {
        std::string why;
        EXPECT_EQ(d.load(FaceDetector::defaultFolder(), why), 0) << why;
    }
    return d;
}

// The box holds the head's centre and is about its size.
void expectOnHead(const FaceBox* boxes, int n, const facetest::SceneFrame& f) {
    // A failed ASSERT returns from this helper only, which keeps boxes[0] from being read when n
    // is 0; the calling test carries on.
    ASSERT_GT(n, 0) << "no face at head height " << f.head;
    const FaceBox& b = boxes[0];
    EXPECT_LT(std::fabs(b.x + 0.5 * b.w - f.u), 0.5 * b.w) << "head height " << f.head;
    EXPECT_LT(std::fabs(b.y + 0.5 * b.h - f.v), 0.5 * b.h) << "head height " << f.head;
    // For a reported head of 50 px the width must lie between 20 and 80 px.
    EXPECT_GT(b.w, 0.4 * f.head);
    EXPECT_LT(b.w, 1.6 * f.head);
    EXPECT_GT(b.neighbours, 0);
}

class FaceDetectorHeads : public testing::TestWithParam<double> {};

TEST_P(FaceDetectorHeads, FindsTheRenderedFace) {
    facetest::SceneFrame f;
    std::string whyNot;
    ASSERT_EQ(facetest::renderScene(GetParam(), f, whyNot), 0) << whyNot;
    FaceBox boxes[8];
    FaceSearch whole;
    int n = loadedDetector().detect(f.image, whole, boxes, 8);
    expectOnHead(boxes, n, f);
}

// 16 px is about the smallest head of the evaluation set; it needs the
// enlargement.
INSTANTIATE_TEST_SUITE_P(Heights, FaceDetectorHeads, testing::Values(16.0, 24.0, 50.0, 100.0));

TEST(FaceDetector, FindsTheFaceInARegionAroundTheHead) {
    facetest::SceneFrame f;
    std::string whyNot;
    ASSERT_EQ(facetest::renderScene(20, f, whyNot), 0) << whyNot;
    FaceSearch near;
    near.x = int(f.u - 2 * f.head);
    near.y = int(f.v - 2 * f.head);
    near.w = near.h = int(4 * f.head);
    near.profile = 0;
    FaceBox boxes[8];
    int n = loadedDetector().detect(f.image, near, boxes, 8);
    expectOnHead(boxes, n, f);
    // A region beside the head holds no face.
    FaceSearch beside = near;
    // For a 20 px head the region is 80 px wide, so it spans 200 to 280 when the head is in the
    // left half and 10 to 90 otherwise.
    beside.x = f.u < 160 ? 200 : 10;
    EXPECT_EQ(loadedDetector().detect(f.image, beside, boxes, 8), 0);
}

TEST(FaceDetector, FindsNoFaceWithNobodyThere) {
    facetest::SceneFrame room;
    std::string whyNot;
    ASSERT_EQ(facetest::renderScene(0, room, whyNot), 0) << whyNot;
    facetest::SceneFrame flat;
    for (int i = 0; i < flat.image.pixelCount; i++)
        flat.image.setPixel(i, vliYUVPixel(120, 128, 128));
    FaceBox boxes[8];
    FaceSearch whole;
    EXPECT_EQ(loadedDetector().detect(room.image, whole, boxes, 8), 0);
    EXPECT_EQ(loadedDetector().detect(flat.image, whole, boxes, 8), 0);
}

TEST(FaceDetector, KeepsToTheCallersCapacity) {
    facetest::SceneFrame f;
    std::string whyNot;
    ASSERT_EQ(facetest::renderScene(50, f, whyNot), 0) << whyNot;
    FaceBox boxes[2];
    // A marker no detection would write: finding it afterwards shows that the second box was left
    // alone.
    boxes[1].w = -7;
    FaceSearch whole;
    EXPECT_EQ(loadedDetector().detect(f.image, whole, boxes, 1), 1);
    EXPECT_EQ(boxes[1].w, -7);
}

TEST(FaceDetector, RefusesBadFolderNamingThePackage) {
    struct Case {
        const char* what;
        std::string folder;
        const char* expect;
    };
    tl::TempDir broken;
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // load() reads them.
    std::ofstream(broken.path() + "/" + FaceDetector::frontalFile) << "<opencv_storage>nonsense";
    std::ofstream(broken.path() + "/" + FaceDetector::profileFile) << "nonsense";
    const Case cases[] = {
        {"missing folder", "/nonexistent/cascades", "opencv-data"},
        {"unreadable cascade", broken.path(), "opencv-data"},
    };
    for (const Case& c : cases) {
        FaceDetector d;
        std::string why;
        EXPECT_EQ(d.load(c.folder, why), 1) << c.what;
        EXPECT_NE(why.find(c.expect), std::string::npos) << c.what << ": " << why;
        EXPECT_NE(why.find(c.folder), std::string::npos) << c.what << ": " << why;
        EXPECT_FALSE(d.loaded());
        FaceBox boxes[1];
        unsigned char luma[64 * 64] = {};
        EXPECT_EQ(d.detect(luma, 64, 64, 64, FaceSearch(), boxes, 1), 0) << c.what;
    }
}

TEST(FaceDetector, FolderFollowsTheEnvironment) {
    const char* old = std::getenv("TL_FACE_CASCADES");
    // Copied before setenv, which may invalidate the pointer from getenv; later old only tells
    // whether the variable was set.
    std::string saved = old ? old : "";
    setenv("TL_FACE_CASCADES", "/somewhere/else", 1);
    EXPECT_EQ(FaceDetector::defaultFolder(), "/somewhere/else");
    unsetenv("TL_FACE_CASCADES");
    EXPECT_EQ(FaceDetector::defaultFolder(), "/usr/share/opencv4/haarcascades");
    if (old) setenv("TL_FACE_CASCADES", saved.c_str(), 1);
}

}  // namespace
