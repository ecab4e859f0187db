/*
 * Turns a pair of person records into one 3-D frame. The shorter process takes the time from the
 * left record and calls the longer one, which triangulates part by part and passes each success to
 * that part's own smoother, whose state lasts between calls.
 */
#include "tl3d/StereoTracker.h"

#include "tl3d/FramePairer.h"

StereoTracker::StereoTracker(const StereoRig& rig, double sigmaMeasurement,
                             double sigmaAcceleration)
    : triangulator_(rig),
      smoother_{{sigmaMeasurement, sigmaAcceleration},
                {sigmaMeasurement, sigmaAcceleration},
                {sigmaMeasurement, sigmaAcceleration}} {}

void StereoTracker::process(const tlPerson& left, const tlPerson& right, Frame3d& out) {
    process(left, right, FramePairer::seconds(left), out);
}

void StereoTracker::process(const tlPerson& left, const tlPerson& right, double t, Frame3d& out) {
    out.frameNumber = left.frameNumber;
    out.timestampSec = left.timestampSec;
    out.timestampUsec = left.timestampUsec;
    out.rightFrameNumber = right.frameNumber;
    const tlImagePoint* l[Frame3d::PartCount] = {&left.head, &left.leftHand, &left.rightHand};
    const tlImagePoint* r[Frame3d::PartCount] = {&right.head, &right.leftHand, &right.rightHand};
    for (int p = 0; p < Frame3d::PartCount; ++p) {
        Part3d& m = out.measured[p];
        // On false the smoother is not advanced, and out's position and velocity keep their
        // previous contents.
        if (triangulator_.triangulate(*l[p], *r[p], m))
            smoother_[p].update(m.x, t, out.position[p], out.velocity[p]);
    }
}
