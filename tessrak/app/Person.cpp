/*
 * Fills the record for one frame: setInvalid() stores the frame's number, time and person flag and
 * clears the three valid flags, then setPart() fills and marks one part at a time, so setInvalid()
 * has to run first.
 */
#include "tessrak/app/Person.h"

#include <cstdint>

#include "DivozAdor/qmVectorRef.h"

Person::Person() { person.frameNumber = -1; }

void Person::set(long frameNumber, long timeSec, long timeUsec, int personExists,
                 const qmVectorRef& hdVec, const qmVectorRef& lhVec, const qmVectorRef& rhVec) {
    setInvalid(frameNumber, timeSec, timeUsec, personExists);
    setPart(1, lhVec);
    setPart(2, rhVec);
    setPart(0, hdVec);
}

void Person::setPart(int i, const qmVectorRef& v) {
    // Every index other than 0 and 1 lands on the right hand.
    tlImagePoint& p = i == 0 ? person.head : i == 1 ? person.leftHand : person.rightHand;
    p.valid = 1;
    p.u = v[0];
    p.v = v[1];
    p.suu = v[2];
    p.svv = v[3];
    p.suv = v[4];
}

void Person::setInvalid(long frameNumber, long timeSec, long timeUsec, int personExists) {
    // The record carries 32-bit words, as on the wire.
    person.frameNumber = static_cast<int32_t>(frameNumber);
    person.timestampSec = static_cast<int32_t>(timeSec);
    person.timestampUsec = static_cast<int32_t>(timeUsec);
    person.personExists = personExists;
    person.leftHand.valid = 0;
    person.rightHand.valid = 0;
    person.head.valid = 0;
}
