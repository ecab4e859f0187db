#pragma once
// The tracker's class-wide options (-partial, -adapt's room rules,
// -subpixel, -v) set for a test and put back as they were when the scope
// ends, whether the test passed or failed: a failing assertion cannot leave
// an option on for the next test. Hold one as a fixture's member, or in a
// block for a stretch that runs with other options.
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/TrackerOptions.h"

namespace tl {

class TrackerOptionsScope {
  public:
    TrackerOptionsScope() = default;
    TrackerOptionsScope(const TrackerOptionsScope&) = delete;
    TrackerOptionsScope& operator=(const TrackerOptionsScope&) = delete;
    ~TrackerOptionsScope() {
        set(saved_);
        BlobMan::verbose = savedVerbose_;
    }

    void set(const TrackerOptions& o) {
        BlobMan::partialMode = o.partial;
        BlobMan::roomMode = o.room;
        BlobMan::subpixel = o.subpixel;
    }
    TrackerOptionsScope& partial(int on) {
        BlobMan::partialMode = on;
        return *this;
    }
    TrackerOptionsScope& room(int on) {
        BlobMan::roomMode = on;
        return *this;
    }
    TrackerOptionsScope& subpixel(int on) {
        BlobMan::subpixel = on;
        return *this;
    }
    TrackerOptionsScope& verbose(int on) {
        BlobMan::verbose = on;
        return *this;
    }

  private:
    const TrackerOptions saved_ = TrackerOptions::current();
    const int savedVerbose_ = BlobMan::verbose;
};

}  // namespace tl
