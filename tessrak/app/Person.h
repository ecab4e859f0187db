#pragma once
// The application-side holder of one frame's published result.
#include "tessrak/service/tlTypes.h"

class qmVectorRef;

class Person {
  public:
    tlPerson person{};
    // Each part's confidence in [0, 1], served by version 2 of the service.
    tlConfidence confidence{};

    // Starts as "no frame yet": frame number -1, every part invalid.
    Person();

    // Stores the frame's time and person flag and the three part vectors
    // (u, v, suu, svv, suv), each marked valid. Note the argument order
    // head, left, right against the record's left, right, head. Each vector
    // must hold at least five elements.
    void set(long frameNumber, long timeSec, long timeUsec, int personExists,
             const qmVectorRef& hdVec, const qmVectorRef& lhVec, const qmVectorRef& rhVec);

    // Part i of the blob manager (0 head, 1 left hand, 2 right hand) from its
    // vector (u, v, suu, svv, suv), marked valid.
    void setPart(int i, const qmVectorRef& v);

    // A frame without a result: frame number, time and person flag are
    // stored, the three parts are marked invalid and keep their old values.
    void setInvalid(long frameNumber, long timeSec, long timeUsec, int personExists);
};
