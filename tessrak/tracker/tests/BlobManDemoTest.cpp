// Tracking the demo scene against its ground truth, on a fixed clip that
// holds hands waving, coming together and parting and a hand leaving the
// frame. The bounds are the tracker's goals; the measured figures (well
// inside them) are in the tracker benchmark's report.
#include <gtest/gtest.h>

#include "testsupport/DemoAccuracy.h"

namespace tl {
namespace {

class DemoTracking : public testing::TestWithParam<int> {
  protected:
    void SetUp() override { useDemoFleshModel(); }
};

TEST_P(DemoTracking, CentresWithinTwoPixelsAndValidWhenPartsAreApart) {
    vlDemoScene scene(640, 480, GetParam());
    BlobMan bm;
    bm.init(scene.getWidth(), scene.getHeight());
    DemoAccuracyRun run(scene);
    const DemoAccuracy a = run.run(bm, 0, 300);
    ASSERT_GT(a.eligible, 100);
    EXPECT_GT(a.recoveries, 1);  // the clip does separate the parts again
    for (int i = 0; i < 3; ++i) EXPECT_LE(a.meanError(i), 2.0) << "part " << i;
    EXPECT_GE(a.validShare(), 0.95);
    EXPECT_LE(a.worstRecovery, 3);
    EXPECT_EQ(a.unrecovered, 0);
}

INSTANTIATE_TEST_SUITE_P(BlobMan, DemoTracking, testing::Values(2),
                         [](const testing::TestParamInfo<int>& i) {
                             return "zoom" + std::to_string(i.param);
                         });

}  // namespace
}  // namespace tl
