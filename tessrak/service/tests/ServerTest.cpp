// The server procedures and the frame handshake, called directly as the
// dispatcher calls them, with the main thread's side played by copy().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tessrak/service/TralvikServer.h"
#include "testsupport/AllocCount.h"

namespace {

// The record starts zeroed and carries n in its frame number, its time and its three parts, so two
// different frames differ in several places. The parts begin with 1, which lets a test see when
// something else has marked them invalid. For n = 8 the head's second value is 2.4.
tlPerson frame(int32_t n) {
    tlPerson p = {};
    p.frameNumber = n;
    p.timestampSec = n;
    p.personExists = 1;
    p.leftHand = {1, 0.1f * n, 0, 0, 0, 0};
    p.rightHand = {1, 0.2f * n, 0, 0, 0, 0};
    p.head = {1, 0.3f * n, 0, 0, 0, 0};
    return p;
}

class ServiceServer : public testing::Test {
  protected:
    // Frame 7 is the stored result each test starts from. The tests feed in frames with other
    // numbers, so reading 7 back means that nothing was stored.
    void SetUp() override {
        // Class-wide state carries over between tests of one process.
        TralvikServer::captureFlag = 0;
        TralvikServer::doneFlag = 0;
        TralvikServer::currentMode = 0;
        TralvikServer::forceInit = 0;
        TralvikServer::homeyLock = 0;
        TralvikServer::person = frame(7);
        TralvikServer::config = {};
        TralvikServer::quickPoints = {};
    }
};

TEST_F(ServiceServer, ConstructionMarksThePartsInvalid) {
    // The object is built for its effect on the static person: only the validity of the parts is
    // cleared, and frame number 7 survives.
    TralvikServer server;
    EXPECT_EQ(TralvikServer::person.leftHand.valid, 0);
    EXPECT_EQ(TralvikServer::person.rightHand.valid, 0);
    EXPECT_EQ(TralvikServer::person.head.valid, 0);
    EXPECT_EQ(TralvikServer::person.frameNumber, 7);
    EXPECT_EQ(server.child_pid, -1);
}

TEST_F(ServiceServer, CopyStoresNothingWhileNoClientWaits) {
    // SetUp left both captureFlag and currentMode at 0, so copy() has no reason to store this
    // frame.
    TralvikServer::copy(frame(8));
    EXPECT_EQ(TralvikServer::person.frameNumber, 7);
    EXPECT_EQ(TralvikServer::doneFlag, 0);
}

TEST_F(ServiceServer, FrameRequestIsAnsweredByTheNextCopy) {
    // The request only arms captureFlag. The next copy() stores its frame, raises doneFlag and
    // drops captureFlag again.
    EXPECT_EQ(*TralvikServer::tlframe_1(nullptr, nullptr), 1);
    EXPECT_EQ(TralvikServer::captureFlag, 1);
    EXPECT_EQ(TralvikServer::doneFlag, 0);

    TralvikServer::copy(frame(8));
    EXPECT_EQ(TralvikServer::doneFlag, 1);
    EXPECT_EQ(TralvikServer::captureFlag, 0);

    // A result that was waited for in vain is reported on standard error, so silence here belongs
    // to a frame that did arrive.
    testing::internal::CaptureStderr();
    tlPerson* reply = TralvikServer::tlget_frame_result_1(nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    tlPerson expected = frame(8);
    EXPECT_EQ(std::memcmp(reply, &expected, sizeof expected), 0);

    // One request, one frame: the one after is not stored.
    TralvikServer::copy(frame(9));
    // Frame 8 used up captureFlag and currentMode is still 0, so frame 9 is dropped.
    EXPECT_EQ(TralvikServer::person.frameNumber, 8);
}

// The wait for a frame is the dispatcher's (WaitingCallsTest); the procedure
// itself replies what is stored, at once.
TEST_F(ServiceServer, FrameResultRepliesTheStoredResultWithoutWaiting) {
    TralvikServer server;  // start-up state: three parts invalid
    testing::internal::CaptureStderr();
    tlPerson* reply = TralvikServer::tlget_frame_result_1(nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reply->frameNumber, 7);
    EXPECT_EQ(reply->leftHand.valid, 0);
    EXPECT_EQ(reply->rightHand.valid, 0);
    EXPECT_EQ(reply->head.valid, 0);
}

TEST_F(ServiceServer, CurrentModeStoresEveryFrameFromThenOn) {
    tlPerson* reply = TralvikServer::tlget_current_1(nullptr, nullptr);
    EXPECT_EQ(reply->frameNumber, 7);  // no frame came: the latest stored result
    EXPECT_EQ(TralvikServer::currentMode, 1);
    // No tlframe_1 call is made in this loop; currentMode alone makes copy() store each frame.
    for (int n = 8; n < 12; ++n) {
        TralvikServer::copy(frame(n));
        EXPECT_EQ(TralvikServer::tlget_current_1(nullptr, nullptr)->frameNumber, n);
    }
}

TEST_F(ServiceServer, OnlyTheFirstCurrentCallStartsContinuousResults) {
    // The return value tells the call that switched the mode on from the ones that found it on
    // already; the mode stays 1 either way.
    EXPECT_TRUE(TralvikServer::startCurrent());
    EXPECT_FALSE(TralvikServer::startCurrent());
    EXPECT_EQ(TralvikServer::currentMode, 1);
}

TEST_F(ServiceServer, ReplyCopyIsNotChangedByLaterFrames) {
    TralvikServer::currentMode = 1;
    TralvikServer::copy(frame(8));
    // The reply must live apart from person, because the second copy() overwrites person with
    // frame 9 while the caller still holds the pointer.
    tlPerson* reply = TralvikServer::tlget_current_1(nullptr, nullptr);
    TralvikServer::copy(frame(9));
    EXPECT_EQ(reply->frameNumber, 8);
}

TEST_F(ServiceServer, InitStoresTheConfigurationOnly) {
    tlConfig c = {3, 50};
    EXPECT_EQ(*TralvikServer::tlinit_1(&c, nullptr), 0);
    EXPECT_EQ(TralvikServer::config.mode, 3);
    EXPECT_EQ(TralvikServer::config.lightThresh, 50);
    EXPECT_EQ(TralvikServer::captureFlag, 0);
    EXPECT_EQ(TralvikServer::currentMode, 0);
    EXPECT_EQ(TralvikServer::forceInit, 0);
    EXPECT_EQ(TralvikServer::person.frameNumber, 7);

    // A null argument still gets the reply 0 and leaves the stored configuration as it was.
    EXPECT_EQ(*TralvikServer::tlinit_1(nullptr, nullptr), 0);
    EXPECT_EQ(TralvikServer::config.mode, 3);
}

TEST_F(ServiceServer, QuitRepliesOneAndChangesNothing) {
    EXPECT_EQ(*TralvikServer::tlquit_1(nullptr, nullptr), 1);
    // The reply is only an acknowledgement: quitFlag stays 0.
    EXPECT_EQ(RPCServer::quitFlag, 0);
    EXPECT_EQ(TralvikServer::captureFlag, 0);
}

TEST_F(ServiceServer, ForceInitOnlyRaisesTheFlag) {
    // By the usual rpcgen convention a null result means that no reply is sent, so even a
    // procedure without a result must return a non-null pointer.
    EXPECT_NE(TralvikServer::tlforceinit_1(nullptr, nullptr), nullptr);
    EXPECT_EQ(TralvikServer::forceInit, 1);
    EXPECT_EQ(TralvikServer::captureFlag, 0);
}

TEST_F(ServiceServer, QuickPointsAreRepliedAsPublished) {
    tlQuickPoints* q = TralvikServer::tlgetquickpoints_1(nullptr, nullptr);
    for (float f : q->pts) EXPECT_EQ(f, 0.0f);
    float pts[12];
    // The values run from -0.05 to 0.06 and all differ, so a swapped or lost point would show.
    for (int i = 0; i < 12; ++i) pts[i] = 0.01f * static_cast<float>(i) - 0.05f;
    TralvikServer::setQuickPoints(pts);
    q = TralvikServer::tlgetquickpoints_1(nullptr, nullptr);
    EXPECT_EQ(std::memcmp(q->pts, pts, sizeof pts), 0);
}

TEST_F(ServiceServer, PerFrameCallsAllocateNothing) {
    float pts[12] = {};
    tlPerson p = frame(8);
    // With the mode off, copy() would store nothing and the storing path would go unmeasured.
    TralvikServer::currentMode = 1;
    tl::AllocCount::Scope scope;
    for (int i = 0; i < 100; ++i) {
        p.frameNumber = i;
        TralvikServer::copy(p);
        TralvikServer::setQuickPoints(pts);
    }
    EXPECT_EQ(scope.count(), 0u);
}

// A reply copy must hold one frame whole, whatever the main thread does
// meanwhile: every field of frame(n) derives from n.
TEST_F(ServiceServer, RepliesNeverMixTwoFrames) {
    TralvikServer::currentMode = 1;
    std::atomic<bool> done{false};
    // Counts finished copies, so that reading starts only after 100 of them, when the other thread
    // is surely running.
    std::atomic<int> copies{0};
    std::thread mainLoop([&] {
        for (int n = 0; !done; n = (n + 1) % 100000, ++copies) TralvikServer::copy(frame(n));
    });
    while (copies < 100) std::this_thread::yield();
    int mixed = 0;
    for (int i = 0; i < 200000; ++i) {
        tlPerson r = *TralvikServer::tlget_current_1(nullptr, nullptr);
        // The expected record is rebuilt from the reply's own frame number. A reply numbered 41
        // that held the head of frame 42 would differ and be counted.
        tlPerson expected = frame(r.frameNumber);
        if (std::memcmp(&r, &expected, sizeof r) != 0) ++mixed;
    }
    // The flag must be set before the join, or the loop would never end. Mismatches are counted
    // and checked after the join, so nothing leaves the test while the thread is still joinable.
    done = true;
    mainLoop.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
