#pragma once
// The results' ways out besides the service and the results log: OSC
// messages (-osc, -osc-prefix) and the live page (-http). The frame loop
// hands each published record to publish(), which passes it to the outputs
// that are on without waiting on any of them.
#include <vector>

#include "tessrak/app/TralvikOptions.h"
#include "tessrak/output/LivePage.h"
#include "tessrak/output/OscSender.h"

class ResultOutputs {
  public:
    // Starts what the options ask for, for frames of width x height. The
    // live page listens on loopback, or on every address when -allow names
    // who may call (then checked against that list). 0 on success; 1 with
    // the reason on standard error.
    int start(const TralvikOptions& options, int width, int height);
    void publish(const tlPerson& person, const tlConfidence* confidence) {
        for (ResultSink* sink : sinks_) sink->publish(person, confidence);
    }
    void stop();

  private:
    OscSender osc_;
    LivePage page_;
    std::vector<ResultSink*> sinks_;
};
