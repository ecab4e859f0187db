#include "tessrak/service/TralvikServer.h"

#include <rpc/pmap_prot.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tessrak/service/LimitedLine.h"
#include "tessrak/service/tlService.h"

int TralvikServer::instance = 0;
std::atomic<int> TralvikServer::homeyLock{0};
tlConfig TralvikServer::config = {};
std::atomic<int> TralvikServer::captureFlag{0};
std::atomic<int> TralvikServer::doneFlag{0};
tlPerson TralvikServer::person = {};
tlConfidence TralvikServer::confidence = {};
std::atomic<int> TralvikServer::currentMode{0};
std::atomic<int> TralvikServer::forceInit{0};
tlQuickPoints TralvikServer::quickPoints = {};
std::atomic<int> TralvikServer::udpPort{0};
std::atomic<int> TralvikServer::tcpPort{0};

namespace {

// Frames stored by copy(), counting; the first tlget_current_1 waits for it
// to move on.
std::atomic<unsigned> storedFrames{0};
// Calls kept aside (the frame loop wakes the service thread for them).
std::atomic<int> waitingCount{0};

// Whether rpcbind answers on this machine (over its local socket or
// loopback, as registration asks it).
bool rpcbindAnswers() {
    timeval wait = {1, 0};
    CLIENT* c = clnt_create_timed("localhost", PMAPPROG, PMAPVERS, "tcp", &wait);
    if (!c) return false;
    clnt_destroy(c);
    return true;
}

// Sleeps n clock ticks of 10 ms; 0 only yields the processor.
void sginap(int ticks) {
    if (ticks == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * ticks));
}

// Holds homeyLock for one scope: 0 -> 1 to take it, yielding while taken.
class HomeyGuard {
  public:
    HomeyGuard() {
        int unlocked = 0;
        while (!TralvikServer::homeyLock.compare_exchange_weak(unlocked, 1,
                                                               std::memory_order_acquire)) {
            unlocked = 0;
            sginap(0);
        }
    }
    ~HomeyGuard() { TralvikServer::homeyLock.store(0, std::memory_order_release); }
    HomeyGuard(const HomeyGuard&) = delete;
    HomeyGuard& operator=(const HomeyGuard&) = delete;
};

tlPerson& replyCopy(tlPerson& reply) {
    HomeyGuard lock;
    reply = TralvikServer::person;
    return reply;
}

tlPersonV2& replyCopy(tlPersonV2& reply) {
    HomeyGuard lock;
    reply.person = TralvikServer::person;
    reply.confidence = TralvikServer::confidence;
    return reply;
}

}  // namespace

TralvikServer::TralvikServer() { init(); }

void TralvikServer::init() {
    HomeyGuard lock;
    person.leftHand.valid = 0;
    person.rightHand.valid = 0;
    person.head.valid = 0;
}

void TralvikServer::copy(const tlPerson& fp, const tlConfidence* c) {
    if (captureFlag == 0 && currentMode == 0) return;
    {
        HomeyGuard lock;
        person = fp;
        confidence = c ? *c : tlConfidence{};
    }
    ++storedFrames;
    doneFlag = 1;
    captureFlag = 0;
    if (waitingCount > 0) RPCServer::wake();
}

void TralvikServer::setQuickPoints(const float pts[12]) {
    HomeyGuard lock;
    std::memcpy(quickPoints.pts, pts, sizeof quickPoints.pts);
}

int* TralvikServer::tlquit_1(void*, svc_req*) {
    static int quitFlag = 1;
    return &quitFlag;
}

int* TralvikServer::tlinit_1(tlConfig* pc, svc_req*) {
    static int retval = 0;
    if (pc) config = *pc;
    return &retval;
}

int* TralvikServer::tlframe_1(void*, svc_req*) {
    // Always 1: a copy() that lands before the reply is sent may already
    // have cleared captureFlag again.
    static int reply = 1;
    captureFlag = 1;
    doneFlag = 0;
    return &reply;
}

tlPerson* TralvikServer::tlget_frame_result_1(void*, svc_req*) {
    static tlPerson reply;
    return &replyCopy(reply);
}

tlPersonV2* TralvikServer::tlget_frame_result_2(void*, svc_req*) {
    static tlPersonV2 reply;
    return &replyCopy(reply);
}

tlPerson* TralvikServer::tlget_current_1(void*, svc_req*) {
    static tlPerson reply;
    startCurrent();
    return &replyCopy(reply);
}

tlPersonV2* TralvikServer::tlget_current_2(void*, svc_req*) {
    static tlPersonV2 reply;
    startCurrent();
    return &replyCopy(reply);
}

// Until now frames were stored only on request: `person` may be long stale,
// or the empty record of start-up.
bool TralvikServer::startCurrent() { return currentMode.exchange(1) == 0; }

unsigned TralvikServer::storedFrameCount() { return storedFrames; }

WaitingCalls& TralvikServer::waiting() {
    static WaitingCalls calls;
    return calls;
}

int TralvikServer::serveAside() {
    const auto now = WaitingCalls::Clock::now();
    int due = waiting().serve(now);
    waitingCount = waiting().size();
    const int line = LimitedLine::flushAll(now);
    if (line >= 0 && (due < 0 || line < due)) due = line;
    return due;
}

bool TralvikServer::holdsConnection(int fd) const { return waiting().holds(fd); }

void* TralvikServer::tlforceinit_1(void*, svc_req*) {
    static int rvalue = 0;
    forceInit = 1;
    return &rvalue;
}

tlQuickPoints* TralvikServer::tlgetquickpoints_1(void*, svc_req*) {
    static tlQuickPoints qp;
    HomeyGuard lock;
    std::memcpy(&qp, &quickPoints, sizeof qp);
    return &qp;
}

int TralvikServer::registerService() {
    program_ = tlProgramNumber(instance);
    if (int status = rpc_init(program_, &udp_, &tcp_)) {
        // The usual cause, and what to do about it.
        if (!rpcbindAnswers())
            std::fputs(
                "\ntralvik: no rpcbind on this machine: start it (as root: rpcbind, or "
                "systemctl start rpcbind), or run without -serve\n",
                stderr);
        return status;
    }
    udpPort = udp_ ? udp_->xp_port : 0;
    tcpPort = tcp_ ? tcp_->xp_port : 0;
    return 0;
}

void TralvikServer::unregisterService() {
    waiting().clear();
    waitingCount = 0;
    udpPort = 0;
    tcpPort = 0;
    if (!udp_ && !tcp_) return;
    rpc_end(program_, udp_, tcp_);
    udp_ = nullptr;
    tcp_ = nullptr;
}
