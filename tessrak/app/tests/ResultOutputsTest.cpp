// The frame loop's hook to the outputs: started from the options, it hands
// each record to OSC and to the live page without allocating, and an output
// that cannot start says why.
#include <gtest/gtest.h>

#include <string>

#include "tessrak/app/ResultOutputs.h"
#include "testsupport/AllocCount.h"
#include "testsupport/LoopbackHttp.h"

namespace {

TEST(ResultOutputs, PublishingToOscAndThePageAllocatesNothing) {
    TralvikOptions options;
    // No receiver needs to listen: UDP goes out all the same.
    options.oscTargets = {"127.0.0.1:9", "localhost:9"};
    options.httpPort = 0;
    ResultOutputs outputs;
    testing::internal::CaptureStderr();
    ASSERT_EQ(outputs.start(options, 320, 240), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(said.find("live page at http://127.0.0.1:"), std::string::npos) << said;
    // The server starts its threads on its own; counting begins once it has
    // answered.
    ASSERT_TRUE(tl::askOnce(std::stoi(said.substr(said.rfind(':') + 1)), "/latest.json"));
    tlPerson person{};
    const tlConfidence confidence = {0.5f, 0.5f, 0.5f};
    tl::AllocCount::Scope scope;
    for (int i = 0; i < 1000; ++i) {
        person.frameNumber = i;
        outputs.publish(person, i % 2 ? &confidence : nullptr);
    }
    EXPECT_EQ(scope.count(), 0u);
    outputs.stop();
}

TEST(ResultOutputs, NothingAskedForNothingStarted) {
    TralvikOptions options;
    ResultOutputs outputs;
    testing::internal::CaptureStderr();
    EXPECT_EQ(outputs.start(options, 320, 240), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    tlPerson person{};
    outputs.publish(person, nullptr);
}

TEST(ResultOutputs, PageOnAPortInUseIsReported) {
    TralvikOptions options;
    options.httpPort = 0;
    ResultOutputs first, second;
    testing::internal::CaptureStderr();
    ASSERT_EQ(first.start(options, 320, 240), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    options.httpPort = std::stoi(said.substr(said.rfind(':') + 1));
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.start(options, 320, 240), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tralvik: live page: cannot listen"),
              std::string::npos);
}

}  // namespace
