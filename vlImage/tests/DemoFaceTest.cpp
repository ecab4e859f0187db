// The demo person's face against a face detector: OpenCV's frontal cascade
// (Debian's opencv-data) must find it where the head is, on the plain and
// the room scene, at the tracked size, enlarged twice, and at the source size.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

#include "vlImage/vlDemoScene.h"

namespace {

const char* const kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

struct FaceCase {
    const char* name;
    vlDemoScene::Kind kind;
    int zoom;     // the capture's decimation of the 640 x 480 source
    int enlarge;  // the detector's own enlargement of the picture
};

class DemoFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(DemoFace, FrontalCascadeFindsTheHead) {
    if (!std::ifstream(kCascade)) GTEST_SKIP() << "no " << kCascade << " (opencv-data)";
    cv::CascadeClassifier cascade(kCascade);
    ASSERT_FALSE(cascade.empty());
    const FaceCase& c = GetParam();
    vlDemoScene scene(640, 480, c.zoom, c.kind);
    const int w = scene.getWidth(), h = scene.getHeight();
    std::vector<unsigned char> bytes(std::size_t(w) * h * 2);
    cv::Mat uyvy(h, w, CV_8UC2, bytes.data()), bgr, gray;
    int frames = 0, found = 0;
    for (long n = 0; n < vlDemoScene::cycleFrames; n += 20) {
        vlDemoTruth truth;
        scene.render(n, bytes.data(), &truth);
        cv::cvtColor(uyvy, bgr, cv::COLOR_YUV2BGR_UYVY);
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        if (c.enlarge > 1) cv::resize(gray, gray, cv::Size(), c.enlarge, c.enlarge);
        std::vector<cv::Rect> faces;
        cascade.detectMultiScale(gray, faces, 1.1, 3, 0, cv::Size(20, 20));
        const vlDemoPart& head = truth.part[vlDemoScene::Head];
        const double u = c.enlarge * head.u, v = c.enlarge * head.v;
        bool onHead = false;
        for (const cv::Rect& f : faces)
            onHead |= std::fabs(f.x + 0.5 * f.width - u) < 0.5 * f.width &&
                      std::fabs(f.y + 0.5 * f.height - v) < 0.5 * f.height;
        ++frames;
        found += onHead;
    }
    EXPECT_GE(found, 0.9 * frames) << found << " of " << frames << " frames";
}

INSTANTIATE_TEST_SUITE_P(Scenes, DemoFace,
                         ::testing::Values(FaceCase{"plain_320", vlDemoScene::Plain, 2, 1},
                                           FaceCase{"plain_320_enlarged", vlDemoScene::Plain, 2, 2},
                                           FaceCase{"plain_640", vlDemoScene::Plain, 1, 1},
                                           FaceCase{"room_320", vlDemoScene::Room, 2, 1},
                                           FaceCase{"room_320_enlarged", vlDemoScene::Room, 2, 2}),
                         [](const ::testing::TestParamInfo<FaceCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
