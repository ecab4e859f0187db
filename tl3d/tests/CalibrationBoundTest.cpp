// The calibration's stated bound against the truth when the tracker's
// centres are not white noise: the stereo demo's projected truth with
// errors correlated from frame to frame (a blob's centre wanders slowly)
// and a head pulled sideways in one view (a head region grown into a
// skin-coloured background). The calibration either says "uncertain" or
// its rig is within the bound it states.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tl3d/tests/DemoCalibration.h"
#include "tl3d/tests/DemoRecords.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

struct Outcome {
    noStatus status;
    double rotation, direction;  // true errors, degrees
    double rotationBound, directionBound;
};

// `pixels`: the stationary spread of each centre's error, in pixels of a
// 640-wide view; `rho` its correlation from one frame to the next; `bias`
// the head's sideways pull in the left view, pixels.
Outcome calibrateDemo(int frames, double pixels, double rho, double bias, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> unit;
    const double sd = pixels / 640, step = sd * std::sqrt(1 - rho * rho);
    double wander[2][3][2] = {};
    for (auto& view : wander)
        for (auto& part : view)
            for (double& e : part) e = sd * unit(rng);
    std::vector<double> c[4];
    for (int n = 0; n < frames; ++n) {
        const tlPerson rec[2] = {tltest::demoRecord(0, n), tltest::demoRecord(1, n)};
        for (int p = 0; p < 3; ++p) {
            for (int v = 0; v < 2; ++v) {
                const tlImagePoint* q[3] = {&rec[v].head, &rec[v].leftHand, &rec[v].rightHand};
                for (int k = 0; k < 2; ++k)
                    wander[v][p][k] = rho * wander[v][p][k] + step * unit(rng);
                const double pull = (v == 0 && p == 0) ? bias / 640 : 0;
                c[2 * v].push_back(q[p]->u + wander[v][p][0] + pull);
                c[2 * v + 1].push_back(q[p]->v + wander[v][p][1]);
            }
        }
    }
    tltest::DemoCalibration d;
    tltest::calibrateDemo(c, 2, d);
    Outcome o;
    o.status = d.cal.status;
    o.rotation = d.rotationError;
    o.direction = d.directionError;
    o.rotationBound = d.cal.rotationUncertainty;
    o.directionBound = d.cal.directionUncertainty;
    return o;
}

// Half a pixel of error per centre, white or wandering (correlated over
// some twenty frames), the head also pulled 2.6 pixels: in every run the
// true error is within the bound stated, whether the rig is taken or said
// to be uncertain; white errors leave it taken.
TEST(CalibrationBound, HoldsOnCorrelatedAndBiasedCentres) {
    struct Case {
        const char* name;
        double rho, bias;
        bool converges;
    };
    const Case cases[] = {
        {"white", 0.0, 0.0, true},
        {"wandering", 0.95, 0.0, false},
        {"wandering, head pulled", 0.95, 2.6, false},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
            const Outcome o = calibrateDemo(900, 0.5, c.rho, c.bias, seed);
            EXPECT_TRUE(o.status == noStatus::Converged || o.status == noStatus::Uncertain)
                << noStatusName(o.status);
            EXPECT_LE(o.rotation, o.rotationBound);
            EXPECT_LE(o.direction, o.directionBound);
            if (c.converges) {
                EXPECT_EQ(o.status, noStatus::Converged) << noStatusName(o.status);
            }
        }
    }
}

}  // namespace
