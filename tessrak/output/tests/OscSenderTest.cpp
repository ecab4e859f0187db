// The OSC messages against a real liblo receiver on loopback: every field of
// a known frame arrives, under the default prefix and another, to several
// receivers; the frame loop's side neither allocates nor waits for a
// receiver that does not read.
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tessrak/output/OscSender.h"
#include "testsupport/AllocCount.h"
#include "testsupport/KnownPerson.h"

namespace {

// An argument copied out of the message, whose data is only 4-byte aligned.
lo_arg copyArg(const lo_arg* arg, char type) {
    lo_arg a{};
    // Copies only the bytes the type has: reading a whole lo_arg for a 4-byte argument could run
    // past the end of the message. Types of other sizes, such as strings, are not handled.
    std::memcpy(&a, arg, type == 't' || type == 'h' || type == 'd' ? 8 : 4);
    return a;
}

// One message as it arrived; types[i] is the type letter of args[i].
struct Received {
    std::string types;
    std::vector<lo_arg> args;
};

// A liblo server on a free port of 127.0.0.1, read from the test's thread.
class Receiver {
  public:
    Receiver() {
        // A null port lets liblo pick a free one, which target() reads back.
        server_ = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        // A null path and null types match every message, so an unexpected one is recorded too and
        // upsets the count in expectFrame(). The server keeps this pointer, so a Receiver must
        // stay where it was built.
        if (server_) lo_server_add_method(server_, nullptr, nullptr, &Receiver::onMessage, this);
    }
    ~Receiver() {
        if (server_) lo_server_free(server_);
    }
    bool ok() const { return server_ != nullptr; }
    std::string target() const {
        return "127.0.0.1:" + std::to_string(lo_server_get_port(server_));
    }
    // Reads until `count` messages are in or a second passes without one.
    void receive(std::size_t count) {
        // Counts distinct paths, not arrivals, because messages is a map. A test that reads a
        // second frame must clear it first, or the loop ends before reading anything. Asking for
        // more than was sent costs the full second of waiting.
        while (messages.size() < count && lo_server_recv_noblock(server_, 1000) > 0) {
        }
    }

    // Keyed by path, so a repeated path overwrites the earlier message; order keeps each arrival
    // in sequence.
    std::map<std::string, Received> messages;
    std::vector<std::string> order;

  private:
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                         void* self) {
        auto* r = static_cast<Receiver*>(self);
        Received m{types, {}};
        for (int i = 0; i < argc; ++i) m.args.push_back(copyArg(argv[i], types[i]));
        r->messages[path] = m;
        r->order.push_back(path);
        // Zero tells liblo that the message has been handled.
        return 0;
    }
    lo_server server_ = nullptr;
};

void expectPart(const Received& m, const tlImagePoint& p) {
    // Fatal, because the lines below index six arguments. It leaves only this helper, so the
    // caller goes on to check the other parts.
    ASSERT_EQ(m.types, "fffffi");
    EXPECT_EQ(m.args[0].f, p.u);
    EXPECT_EQ(m.args[1].f, p.v);
    EXPECT_EQ(m.args[2].f, p.suu);
    EXPECT_EQ(m.args[3].f, p.svv);
    EXPECT_EQ(m.args[4].f, p.suv);
    EXPECT_EQ(m.args[5].i, p.valid);
}

void expectFrame(Receiver& r, const std::string& prefix, const tlPerson& p, const tlConfidence* c) {
    // Checked before the lookups below, since operator[] adds an empty entry for a missing path.
    // Such an entry has no types and then fails the type check before its arguments are read.
    ASSERT_EQ(r.messages.size(), c ? 6u : 5u);
    const Received& frame = r.messages[prefix + "/frame"];
    ASSERT_EQ(frame.types, "it");
    EXPECT_EQ(frame.args[0].i, p.frameNumber);
    // The capture time as an OSC time tag: seconds since 1900, 2^-32 s.
    EXPECT_EQ(frame.args[1].t.sec, static_cast<uint32_t>(p.timestampSec) + 2208988800u);
    // publish() truncates the fraction, which loses less than 2^-32 s, about 2.3e-10, so the
    // tolerance of 1e-9 covers it.
    EXPECT_NEAR(frame.args[1].t.frac / 4294967296.0, p.timestampUsec / 1e6, 1e-9);
    const Received& person = r.messages[prefix + "/person"];
    ASSERT_EQ(person.types, "i");
    EXPECT_EQ(person.args[0].i, p.personExists);
    expectPart(r.messages[prefix + "/head"], p.head);
    expectPart(r.messages[prefix + "/lefthand"], p.leftHand);
    expectPart(r.messages[prefix + "/righthand"], p.rightHand);
    // The frame's first message says a new frame begins.
    EXPECT_EQ(r.order.front(), prefix + "/frame");
    if (!c) return;
    const Received& conf = r.messages[prefix + "/confidence"];
    ASSERT_EQ(conf.types, "fff");
    EXPECT_EQ(conf.args[0].f, c->head);
    EXPECT_EQ(conf.args[1].f, c->leftHand);
    EXPECT_EQ(conf.args[2].f, c->rightHand);
}

// A sender started for one liblo receiver.
class OscToOneReceiver : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(r.ok());
        target = r.target();
        // The null prefix selects the default, which is why the tests on this fixture expect
        // /tralvik. A failure here is fatal and keeps the test body from running.
        ASSERT_EQ(osc.start({target.c_str()}, nullptr, &why), 0) << why;
    }
    Receiver r;
    OscSender osc;
    std::string target, why;
};

TEST_F(OscToOneReceiver, EveryFieldOfAKnownFrameArrives) {
    const tlPerson p = tltest::knownPerson();
    const tlConfidence c = {0.75f, 0.25f, 0.875f};
    osc.publish(p, &c);
    r.receive(6);
    expectFrame(r, "/tralvik", p, &c);
    EXPECT_EQ(osc.dropped(), 0);
}

TEST_F(OscToOneReceiver, ConfidenceIsSentOnlyWhenKnown) {
    osc.publish(tltest::knownPerson(), nullptr);
    // Asks for six although five are expected: the wait for a sixth gives a wrongly sent
    // confidence message time to show up.
    r.receive(6);
    expectFrame(r, "/tralvik", tltest::knownPerson(), nullptr);
}

TEST_F(OscToOneReceiver, LaterFramesCarryTheirOwnNumbers) {
    tlPerson p = tltest::knownPerson();
    osc.publish(p, nullptr);
    r.receive(5);
    // Both are cleared, since receive() counts the entries of messages and expectFrame() looks at
    // the front of order.
    r.messages.clear();
    r.order.clear();
    p.frameNumber += 1;
    // The sender reuses its buffers from frame to frame, so values that change to zero or to a
    // negative number show that the old bytes are really overwritten.
    p.personExists = 0;
    p.head.valid = 0;
    p.head.u = -0.5f;
    osc.publish(p, nullptr);
    r.receive(5);
    expectFrame(r, "/tralvik", p, nullptr);
}

TEST(OscSender, PrefixNamesTheInstanceAtEveryReceiver) {
    // Two servers on ports of their own; each must get the complete frame from the buffers the
    // receivers share.
    Receiver a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    OscSender osc;
    std::string why;
    const std::string ta = a.target(), tb = b.target();
    ASSERT_EQ(osc.start({ta.c_str(), tb.c_str()}, "/studio/cam2", &why), 0) << why;
    EXPECT_EQ(osc.receiverCount(), 2);
    const tlConfidence c = {0.5f, 0.5f, 0.5f};
    osc.publish(tltest::knownPerson(), &c);
    a.receive(6);
    b.receive(6);
    expectFrame(a, "/studio/cam2", tltest::knownPerson(), &c);
    expectFrame(b, "/studio/cam2", tltest::knownPerson(), &c);
}

TEST_F(OscToOneReceiver, PublishingAllocatesNothing) {
    tlPerson p = tltest::knownPerson();
    const tlConfidence c = {0.5f, 0.5f, 0.5f};
    // Opened after SetUp() has started the sender, so what start() allocates is not counted.
    // Nothing reads the messages during the loop, as liblo's receiving side could allocate and
    // spoil the count.
    tl::AllocCount::Scope scope;
    for (int i = 0; i < 100; ++i) {
        p.frameNumber = i;
        osc.publish(p, &c);
    }
    EXPECT_EQ(scope.count(), 0u);
}

// A receiver that never reads, with the smallest buffer the kernel gives:
// its socket fills and the kernel drops what does not fit, while publishing
// goes on (a send that waited for room would hang here).
TEST(OscSender, ReceiverThatDoesNotReadNeverHoldsTheLoop) {
    const int sink = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sink, 0);
    int small = 1;
    // The kernel raises a size this small to its own minimum.
    setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in a is still zero, so bind picks a free one and getsockname reads it back for the
    // target text.
    ASSERT_EQ(bind(sink, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(getsockname(sink, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    OscSender osc;
    std::string why;
    ASSERT_EQ(osc.start({target.c_str()}, nullptr, &why), 0) << why;
    // Five messages a frame make 100000 in all, far more than the small buffer can hold.
    for (int i = 0; i < 20000; ++i) osc.publish(tltest::knownPerson(), nullptr);
    // What arrived is whole messages, the first of them from the first frame.
    char buf[512];
    // Does not wait, so an empty queue fails the test instead of hanging it.
    const ssize_t n = recv(sink, buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    // An OSC message begins with its address and a zero byte, so building a string from the buffer
    // yields just the address.
    EXPECT_EQ(std::string(buf), "/tralvik/frame");
    close(sink);
}

TEST(OscSender, ReceiverAtAnIpv6Address) {
    const int sink = socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(sink, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a;
    // A machine without IPv6 fails at the bind, which skips the test. The socket is closed first
    // because GTEST_SKIP returns from the function.
    if (bind(sink, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        close(sink);
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    ASSERT_EQ(getsockname(sink, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // The brackets are required by split(), which refuses a bare IPv6 address.
    const std::string target = "[::1]:" + std::to_string(ntohs(a.sin6_port));
    OscSender osc;
    std::string why;
    ASSERT_EQ(osc.start({target.c_str()}, nullptr, &why), 0) << why;
    osc.publish(tltest::knownPerson(), nullptr);
    char buf[512];
    // Blocks until a datagram comes; the first one sent is the frame message.
    const ssize_t n = recv(sink, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf), "/tralvik/frame");
    close(sink);
}

// One text for split() and what it should yield; port is not looked at when host is null.
struct TargetCase {
    const char* text;
    const char* host;  // null: refused
    const char* port;
};

class OscTargetSplit : public testing::TestWithParam<TargetCase> {};

TEST_P(OscTargetSplit, TakesHostAndPortOrSaysWhy) {
    const TargetCase& c = GetParam();
    std::string host, port, why;
    const int rc = OscTarget::split(c.text, host, port, &why);
    if (!c.host) {
        EXPECT_EQ(rc, 1) << c.text;
        // Each refusal in split() names the expected form, whichever check failed.
        EXPECT_NE(why.find("HOST:PORT"), std::string::npos);
        return;
    }
    ASSERT_EQ(rc, 0) << c.text << ": " << why;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
}

// The refused texts cover a bare IPv6 address, a missing colon, host or port, ports just outside 1
// to 65535, trailing letters, a sign that strtol alone would accept, and brackets left open or not
// followed by a colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, OscTargetSplit,
    testing::Values(
        TargetCase{"localhost:9000", "localhost", "9000"},
        TargetCase{"127.0.0.1:57120", "127.0.0.1", "57120"},
        TargetCase{"[::1]:9000", "::1", "9000"}, TargetCase{"[fd00::5]:1", "fd00::5", "1"},
        TargetCase{"::1:9000", nullptr, nullptr}, TargetCase{"localhost", nullptr, nullptr},
        TargetCase{":9000", nullptr, nullptr}, TargetCase{"host:", nullptr, nullptr},
        TargetCase{"host:0", nullptr, nullptr}, TargetCase{"host:65536", nullptr, nullptr},
        TargetCase{"host:12x", nullptr, nullptr}, TargetCase{"host:+80", nullptr, nullptr},
        TargetCase{"[::1]9000", nullptr, nullptr}, TargetCase{"[::1:9000", nullptr, nullptr},
        TargetCase{"", nullptr, nullptr}));

TEST(OscTarget, NameThatDoesNotResolveIsNamed) {
    OscTarget t;
    std::string why;
    // The .invalid domain is reserved and never resolves, so the text passes split() and fails in
    // the lookup.
    EXPECT_EQ(t.resolve("no-such-host.invalid:9000", &why), 1);
    EXPECT_NE(why.find("no-such-host.invalid"), std::string::npos) << why;
}

// Holds a std::string rather than a pointer because the length cases are built at run time.
struct PrefixCase {
    std::string prefix;
    bool ok;
};

class OscPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(OscPrefix, IsAnOscAddress) {
    std::string why;
    EXPECT_EQ(OscSender::checkPrefix(GetParam().prefix.c_str(), &why), GetParam().ok ? 0 : 1)
        << GetParam().prefix;
}

// The limit is tested from both sides: the slash and 127 letters make 128 characters and pass, one
// letter more is refused. "/a" is the shortest prefix allowed, while "/" alone is too short.
INSTANTIATE_TEST_SUITE_P(Cases, OscPrefix,
                         testing::Values(PrefixCase{"/tralvik", true},
                                         PrefixCase{"/studio/cam2", true}, PrefixCase{"/a", true},
                                         PrefixCase{"/" + std::string(127, 'a'), true},
                                         PrefixCase{"/" + std::string(128, 'a'), false},
                                         PrefixCase{"", false}, PrefixCase{"tralvik", false},
                                         PrefixCase{"/", false}, PrefixCase{"/a/", false},
                                         PrefixCase{"/a b", false}, PrefixCase{"/a#", false},
                                         PrefixCase{"/a//b", false}, PrefixCase{"/a*", false},
                                         PrefixCase{"/a,b", false}, PrefixCase{"/{a}", false}));

}  // namespace
