// The real server's OSC output, received by a liblo server thread: every
// frame of a run arrives with every field of its record, under the prefix
// asked for; receivers that cannot be reached end the start-up clearly.
#include <gtest/gtest.h>
#include <lo/lo.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"

namespace {

const std::string kTralvik = tl::builtProgram("tessrak/tralvik");
const std::string kData = std::string(TL_SOURCE_DIR) + "/data";

// An argument copied out of the message, whose data is only 4-byte aligned.
lo_arg copyArg(const lo_arg* arg, char type) {
    lo_arg a{};
    std::memcpy(&a, arg, type == 't' || type == 'h' || type == 'd' ? 8 : 4);
    return a;
}

struct Message {
    std::string path;
    std::string types;
    std::vector<lo_arg> args;
};

class ReceiverThread {
  public:
    ReceiverThread() {
        thread_ = lo_server_thread_new(nullptr, nullptr);
        if (!thread_) return;
        lo_server_thread_add_method(thread_, nullptr, nullptr, &ReceiverThread::onMessage, this);
        lo_server_thread_start(thread_);
    }
    ~ReceiverThread() {
        if (thread_) lo_server_thread_free(thread_);
    }
    bool ok() const { return thread_ != nullptr; }
    std::string target() const {
        return "127.0.0.1:" + std::to_string(lo_server_thread_get_port(thread_));
    }
    std::vector<Message> take() {
        lo_server_thread_stop(thread_);
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

  private:
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                         void* self) {
        auto* r = static_cast<ReceiverThread*>(self);
        Message m{path, types, {}};
        for (int i = 0; i < argc; ++i) m.args.push_back(copyArg(argv[i], types[i]));
        std::lock_guard<std::mutex> lock(r->mutex_);
        r->messages_.push_back(m);
        return 0;
    }
    lo_server_thread thread_ = nullptr;
    std::mutex mutex_;
    std::vector<Message> messages_;
};

// A number after "key": in a record line (or in one part's object of it).
double number(const std::string& json, const std::string& key) {
    const std::string::size_type at = json.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key << " in " << json;
    return at == std::string::npos ? 0 : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

std::string part(const std::string& line, const std::string& name) {
    const std::string::size_type at = line.find("\"" + name + "\":{");
    return at == std::string::npos ? "" : line.substr(at, line.find('}', at) - at);
}

void expectPart(const Message& m, const std::string& json) {
    ASSERT_EQ(m.types, "fffffi") << m.path;
    const char* keys[] = {"u", "v", "suu", "svv", "suv"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m.args[i].f, static_cast<float>(number(json, keys[i])))
            << m.path << " " << keys[i];
    EXPECT_EQ(m.args[5].i, static_cast<int>(number(json, "valid"))) << m.path;
}

TEST(TralvikOsc, EveryFrameArrivesWithItsRecord) {
    ReceiverThread receiver;
    ASSERT_TRUE(receiver.ok());
    tl::TempDir dir;
    const std::string record = dir.path() + "/run.jsonl";
    // Paced like a camera: UDP keeps what the receiver's socket holds, about
    // a second of frames here, so a receiver thread held up on a loaded
    // machine still gets every message.
    tl::ProgramResult r = tl::runProgram(
        kTralvik, {"-path", kData, "-video", "demo@30", "-nodpy", "-frames", "60", "-record",
                   record, "-osc", receiver.target(), "-osc-prefix", "/studio/cam2"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Message> got = receiver.take();

    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 60u);
    // Each frame: frame, person, head, left hand, right hand, confidence.
    ASSERT_EQ(got.size(), 6 * lines.size());
    for (std::size_t f = 0; f < lines.size(); ++f) {
        const std::string& line = lines[f];
        const Message* m = &got[6 * f];
        ASSERT_EQ(m[0].path, "/studio/cam2/frame");
        ASSERT_EQ(m[0].types, "it");
        EXPECT_EQ(m[0].args[0].i, static_cast<int>(number(line, "frameNumber")));
        EXPECT_EQ(m[0].args[1].t.sec,
                  static_cast<uint32_t>(number(line, "timestampSec")) + 2208988800u);
        EXPECT_NEAR(m[0].args[1].t.frac / 4294967296.0, number(line, "timestampUsec") / 1e6, 1e-6);
        ASSERT_EQ(m[1].path, "/studio/cam2/person");
        EXPECT_EQ(m[1].args[0].i, static_cast<int>(number(line, "personExists")));
        ASSERT_EQ(m[2].path, "/studio/cam2/head");
        expectPart(m[2], part(line, "head"));
        ASSERT_EQ(m[3].path, "/studio/cam2/lefthand");
        expectPart(m[3], part(line, "leftHand"));
        ASSERT_EQ(m[4].path, "/studio/cam2/righthand");
        expectPart(m[4], part(line, "rightHand"));
        ASSERT_EQ(m[5].path, "/studio/cam2/confidence");
        ASSERT_EQ(m[5].types, "fff");
        for (float c : {m[5].args[0].f, m[5].args[1].f, m[5].args[2].f}) {
            EXPECT_GE(c, 0.f);
            EXPECT_LE(c, 1.f);
        }
    }
    // The demo's person is found: the run carries real parts, not only
    // invalid ones.
    EXPECT_EQ(got[6 * 59 + 2].args[5].i, 1);
}

// -noproc: no confidence is known, and none is sent.
TEST(TralvikOsc, WithoutProcessingNoConfidenceIsSent) {
    ReceiverThread receiver;
    ASSERT_TRUE(receiver.ok());
    tl::ProgramResult r =
        tl::runProgram(kTralvik, {"-path", kData, "-video", "demo", "-nodpy", "-noproc", "-frames",
                                  "5", "-osc", receiver.target()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Message> got = receiver.take();
    ASSERT_EQ(got.size(), 25u);
    for (const Message& m : got) EXPECT_NE(m.path, "/tralvik/confidence");
    EXPECT_EQ(got[0].path, "/tralvik/frame");
}

struct StartFailure {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class OutputStartFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(OutputStartFailure, EndsTheStartWithStatusOne) {
    std::vector<std::string> args = {"-path", kData, "-video", "demo", "-nodpy", "-frames", "3"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    tl::ProgramResult r = tl::runProgram(kTralvik, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Tralvik, OutputStartFailure,
    testing::Values(StartFailure{"OscHostUnknown",
                                 {"-osc", "no-such-host.invalid:9000"},
                                 "tralvik: OSC: no-such-host.invalid:9000: cannot resolve"},
                    StartFailure{"HttpAllowListBad",
                                 {"-http", "0", "-allow", "10.0.0.0/33"},
                                 "-allow <list>: \"10.0.0.0/33\""}),
    [](const testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

}  // namespace
