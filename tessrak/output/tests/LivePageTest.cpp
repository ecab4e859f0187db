// The live page's server on loopback, through real HTTP connections: the
// page, the latest record, the event stream, the allow list, the cap on
// open streams, and a publish() that allocates nothing with pages open.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tessrak/output/LivePage.h"
#include "tessrak/service/tlPersonJson.h"
#include "testsupport/AllocCount.h"
#include "testsupport/KnownPerson.h"
#include "testsupport/LoopbackHttp.h"

namespace {

std::string jsonLine(const tlPerson& p, const tlConfidence* c) {
    char buf[tlPersonJson::lineCapacity];
    return std::string(buf, tlPersonJson::format(buf, sizeof buf, p, nullptr, c));
}

// A raw connection that asks for the event stream and reads what comes.
class Stream {
  public:
    explicit Stream(int port) : fd_(tl::openEventStream(port)) {}
    ~Stream() { close(fd_); }
    // Reads until `text` has arrived; false on a timeout or the end.
    bool waitFor(const std::string& text) {
        char buf[4096];
        while (got.find(text) == std::string::npos) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    std::string got;

  private:
    int fd_ = -1;
};

class LivePageTest : public testing::Test {
  protected:
    void startWith(const char* allow) {
        std::string why;
        ASSERT_EQ(page.start("127.0.0.1", 0, allow, 320, 240, &why), 0) << why;
        ASSERT_GT(page.port(), 0);
    }
    httplib::Result get(const char* path) {
        httplib::Client client("127.0.0.1", page.port());
        client.set_read_timeout(5, 0);
        return client.Get(path);
    }
    LivePage page;
};

TEST_F(LivePageTest, ServesThePage) {
    startWith("loopback");
    auto res = get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("<canvas"), std::string::npos);
    EXPECT_NE(res->body.find("EventSource(\"events\")"), std::string::npos);
}

TEST_F(LivePageTest, LatestRecordIsTheLastPublished) {
    startWith("loopback");
    auto before = get("/latest.json");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status, 503);

    const tlConfidence c = {0.25f, 0.5f, 0.75f};
    page.publish(tltest::knownPerson(7), &c);
    page.publish(tltest::knownPerson(8), &c);
    auto after = get("/latest.json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(after->body, jsonLine(tltest::knownPerson(8), &c));
}

TEST_F(LivePageTest, StreamSendsTheSizeThenEachRecord) {
    startWith("loopback");
    Stream s(page.port());
    ASSERT_TRUE(s.waitFor("event: size\ndata: {\"width\":320,\"height\":240}\n\n")) << s.got;
    EXPECT_NE(s.got.find("text/event-stream"), std::string::npos);
    page.publish(tltest::knownPerson(41), nullptr);
    ASSERT_TRUE(s.waitFor("data: " + jsonLine(tltest::knownPerson(41), nullptr) + "\n")) << s.got;
    const tlConfidence c = {1, 0, 0.5f};
    page.publish(tltest::knownPerson(42), &c);
    ASSERT_TRUE(s.waitFor("data: " + jsonLine(tltest::knownPerson(42), &c) + "\n")) << s.got;
}

TEST_F(LivePageTest, CallerOutsideTheAllowListIsRefused) {
    startWith("192.0.2.1");
    page.publish(tltest::knownPerson(1), nullptr);
    for (const char* path : {"/", "/latest.json", "/events"}) {
        auto res = get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 403) << path;
    }
}

// On every address ("::"), IPv4 callers arrive as mapped addresses and are
// judged as IPv4, as the service judges them.
TEST(LivePage, EveryAddressTakesIpv4CallersJudgedAsIpv4) {
    struct Case {
        const char* allow;
        int status;
    };
    for (const Case& c : {Case{"loopback", 200}, Case{"127.0.0.1", 200}, Case{"::1", 403},
                          Case{"10.0.0.0/8", 403}}) {
        LivePage page;
        std::string why;
        ASSERT_EQ(page.start("::", 0, c.allow, 320, 240, &why), 0) << why;
        page.publish(tlPerson{}, nullptr);
        httplib::Client client("127.0.0.1", page.port());
        auto res = client.Get("/latest.json");
        ASSERT_TRUE(res) << c.allow;
        EXPECT_EQ(res->status, c.status) << c.allow;
    }
}

TEST_F(LivePageTest, StreamsBeyondTheCapAreRefused) {
    startWith("loopback");
    std::vector<std::unique_ptr<Stream>> open;
    for (int i = 0; i < LivePage::maxStreams; ++i) {
        open.emplace_back(new Stream(page.port()));
        ASSERT_TRUE(open.back()->waitFor("event: size")) << i;
    }
    Stream extra(page.port());
    EXPECT_TRUE(extra.waitFor("503")) << extra.got;
    // The record is still served beside the full set of streams.
    page.publish(tltest::knownPerson(3), nullptr);
    auto res = get("/latest.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(LivePageTest, PublishingAllocatesNothing) {
    startWith("loopback");
    // The server starts its threads on its own; counting begins once it has
    // answered.
    ASSERT_TRUE(tl::askOnce(page.port(), "/latest.json"));
    const tlConfidence c = {0.5f, 0.5f, 0.5f};
    tl::AllocCount::Scope scope;
    for (int i = 0; i < 1000; ++i) page.publish(tltest::knownPerson(i), &c);
    EXPECT_EQ(scope.count(), 0u);
}

// Counting is process-wide, so with pages open the streams' threads count
// too; a publish() that allocated would still add at least a thousand.
TEST_F(LivePageTest, PublishingWithPagesOpenLeavesTheWorkToTheStreams) {
    startWith("loopback");
    Stream a(page.port()), b(page.port());
    ASSERT_TRUE(a.waitFor("event: size"));
    ASSERT_TRUE(b.waitFor("event: size"));
    const tlConfidence c = {0.5f, 0.5f, 0.5f};
    std::size_t during = 0;
    {
        tl::AllocCount::Scope scope;
        for (int i = 0; i < 1000; ++i) page.publish(tltest::knownPerson(i), &c);
        during = scope.count();
    }
    EXPECT_LT(during, 1000u);
    EXPECT_TRUE(a.waitFor(jsonLine(tltest::knownPerson(999), &c)));
    EXPECT_TRUE(b.waitFor(jsonLine(tltest::knownPerson(999), &c)));
}

TEST_F(LivePageTest, StopsPromptlyWithAStreamOpen) {
    startWith("loopback");
    Stream s(page.port());
    ASSERT_TRUE(s.waitFor("event: size"));
    const auto begin = std::chrono::steady_clock::now();
    page.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
}

TEST(LivePage, PortInUseIsReported) {
    LivePage first, second;
    std::string why;
    ASSERT_EQ(first.start("127.0.0.1", 0, "loopback", 320, 240, &why), 0) << why;
    EXPECT_EQ(second.start("127.0.0.1", first.port(), "loopback", 320, 240, &why), 1);
    EXPECT_NE(why.find(std::to_string(first.port())), std::string::npos) << why;
}

}  // namespace
