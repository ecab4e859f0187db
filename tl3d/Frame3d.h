#pragma once
// One frame pair's result: the left record's frame number and capture time,
// the right record's frame number, and per part (head, left hand, right
// hand) the triangulated measurement and the smoothed position and velocity.
#include "tl3d/PartTriangulator.h"

struct Frame3d {
    enum { Head = 0, LeftHand = 1, RightHand = 2, PartCount = 3 };
    static const char* const partNames[PartCount];

    long frameNumber = 0;
    long timestampSec = 0, timestampUsec = 0;
    long rightFrameNumber = 0;
    Part3d measured[PartCount];
    double position[PartCount][3] = {};
    double velocity[PartCount][3] = {};
};
