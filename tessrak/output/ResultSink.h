#pragma once
// Where the frame loop hands each frame's published record once the service
// has it: OSC, the live page. publish() runs on the frame loop, so it must
// neither block nor allocate; anything slow belongs on the sink's own thread.
#include "tessrak/service/tlTypes.h"

class ResultSink {
  public:
    virtual ~ResultSink() = default;
    // confidence is null when the frame's confidence is not known (processing
    // off).
    virtual void publish(const tlPerson& person, const tlConfidence* confidence) = 0;
};
