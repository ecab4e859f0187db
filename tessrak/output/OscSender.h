#pragma once
// The published record as OSC messages over UDP, to any number of receivers.
// Each frame sends, under the prefix (by default /tralvik):
//   <prefix>/frame       i(frame number) t(capture time)
//   <prefix>/person      i(person exists)
//   <prefix>/head        f(u) f(v) f(suu) f(svv) f(suv) i(valid)
//   <prefix>/lefthand    the same
//   <prefix>/righthand   the same
//   <prefix>/confidence  f(head) f(lefthand) f(righthand), when known
// u, v, suu, svv, suv are the record's picture coordinates. liblo lays the
// messages out once at start(); a frame only writes its numbers into them
// and hands them to the kernel in one non-blocking sendmmsg per receiver, so
// publish() never waits and allocates nothing. A receiver whose socket
// buffer is full loses that frame's messages (counted), never the loop's
// time.
#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tessrak/output/OscTarget.h"
#include "tessrak/output/ResultSink.h"

class OscSender : public ResultSink {
  public:
    static const char* const defaultPrefix;

    OscSender() = default;
    ~OscSender() override;
    OscSender(const OscSender&) = delete;
    OscSender& operator=(const OscSender&) = delete;

    // A prefix is an OSC address: "/" and words of printable characters
    // other than space and # * , ? [ ] { } /, e.g. "/tralvik/cam2". 0 when
    // it is one; 1 with what it must be in *why.
    static int checkPrefix(const char* prefix, std::string* why);

    // Resolves the receivers ("HOST:PORT" each), opens their sockets and lays
    // out the messages under prefix (null: the default). 0 on success; 1
    // with the receiver and the reason in *why.
    int start(const std::vector<const char*>& receivers, const char* prefix, std::string* why);
    void publish(const tlPerson& person, const tlConfidence* confidence) override;

    // Messages that a receiver's socket did not take.
    long dropped() const { return dropped_; }
    int receiverCount() const { return static_cast<int>(receivers_.size()); }

  private:
    enum { Frame, Person, Head, LeftHand, RightHand, Confidence, MessageCount };
    static constexpr std::size_t messageCapacity = 256;

    struct Message {
        unsigned char bytes[messageCapacity];
        std::size_t length = 0;
        // Where the first argument starts.
        std::size_t argAt = 0;
    };
    struct Receiver {
        OscTarget target;
        int fd = -1;
        int reported = 0;
        mmsghdr headers[MessageCount];
    };

    int layOut(int which, const char* prefix, std::string* why);
    void putPart(int which, const tlImagePoint& part);
    void close();

    Message messages_[MessageCount];
    iovec iov_[MessageCount];
    std::vector<Receiver> receivers_;
    long dropped_ = 0;
};
