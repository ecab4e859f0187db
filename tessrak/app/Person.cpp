#include "tessrak/app/Person.h"

#include <cstdint>

#include "DivozAdor/qmVectorRef.h"

namespace {
void setPoint(tlImagePoint& p, const qmVectorRef& v) {
    p.valid = 1;
    p.u = v[0];
    p.v = v[1];
    p.suu = v[2];
    p.svv = v[3];
    p.suv = v[4];
}
}  // namespace

Person::Person() { person.frameNumber = -1; }

void Person::set(long frameNumber, long timeSec, long timeUsec, int personExists,
                 const qmVectorRef& hdVec, const qmVectorRef& lhVec, const qmVectorRef& rhVec) {
    setInvalid(frameNumber, timeSec, timeUsec, personExists);
    setPoint(person.leftHand, lhVec);
    setPoint(person.rightHand, rhVec);
    setPoint(person.head, hdVec);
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
