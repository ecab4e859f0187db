#pragma once
// One record with every field set to a number that survives the trip
// through float, text and the wire exactly: head and left hand valid, right
// hand not. For tests of what carries records (OSC, the live page).
#include "tessrak/service/tlTypes.h"

namespace tltest {

inline tlPerson knownPerson(int frame = 4711) {
    tlPerson p{};
    p.frameNumber = frame;
    p.timestampSec = 1700000000;
    p.timestampUsec = 250000;
    p.personExists = 1;
    p.head = {1, 0.0625f, -0.125f, 0.001f, 0.002f, -0.0005f};
    p.leftHand = {1, -0.25f, 0.1875f, 0.0003f, 0.0004f, 0.0001f};
    p.rightHand = {0, 0.3125f, 0.21875f, 0.0006f, 0.0007f, -0.0002f};
    return p;
}

}  // namespace tltest
