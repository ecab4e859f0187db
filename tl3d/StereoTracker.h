#pragma once
// The per-pair work of tl3d: each part valid in both views is triangulated
// and its track smoothed, stamped with the left record's capture time. A
// part missing from a view keeps its smoother's track for when it returns.
#include "tessrak/service/tlTypes.h"
#include "tl3d/Frame3d.h"
#include "tl3d/PartSmoother.h"
#include "tl3d/PartTriangulator.h"
#include "tl3d/StereoRig.h"

class StereoTracker {
  public:
    // Position noise of a triangulated centre (rig units) and the
    // acceleration noise of the motion model (rig units per second squared).
    static constexpr double defaultSigmaMeasurement = 0.01;
    static constexpr double defaultSigmaAcceleration = 1.0;

    explicit StereoTracker(const StereoRig& rig, double sigmaMeasurement = defaultSigmaMeasurement,
                           double sigmaAcceleration = defaultSigmaAcceleration);

    // Fills `out` from one pair. Allocates nothing of its own.
    void process(const tlPerson& left, const tlPerson& right, Frame3d& out);
    // The same with an explicit time stamp (seconds) for the smoothers.
    void process(const tlPerson& left, const tlPerson& right, double t, Frame3d& out);

  private:
    PartTriangulator triangulator_;
    PartSmoother smoother_[Frame3d::PartCount];
};
