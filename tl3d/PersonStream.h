#pragma once
// One camera's tracker results, frame after frame: read back from a record
// file or fetched live from a server. next() hands out the records in the
// order the tracker made them.
#include <cmath>
#include <string>

#include "tessrak/service/tlTypes.h"

class PersonStream {
  public:
    enum Status {
        Ok,       // `person` holds the next record
        Skipped,  // a record could not be read and was passed over; `why` says which
        End,      // no more records; `why` says why when it is not a plain end
        Failed,   // the stream broke; `why` says how
        Pending,  // nothing yet: ask again (the caller looks at its signals between)
    };

    PersonStream(const PersonStream&) = delete;
    PersonStream& operator=(const PersonStream&) = delete;
    virtual ~PersonStream() = default;

    virtual Status next(tlPerson& person, std::string& why) = 0;
    // Live streams pair by capture time; recorded ones may pair by number.
    virtual bool live() const = 0;
    // The source's own time of the record last handed out (seconds; a video
    // file's presentation time, the unpaced demo's frame number over its
    // rate), NaN when the record has none.
    virtual double getSourceTime() const { return NAN; }
    const std::string& getName() const { return name_; }

  protected:
    explicit PersonStream(std::string name) : name_(std::move(name)) {}

  private:
    std::string name_;
};
