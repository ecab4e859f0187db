#pragma once
// The tracking service: the tracker's shared state and the server procedures.
//
// Two threads meet only here. The main thread hands each frame's record to
// copy(); the service thread (RPCServer) runs the procedures for clients. The
// handshake words are atomics written in a fixed order; `person` and
// `quickPoints` are guarded by the spin lock `homeyLock`.
//
// Frame handshake: tlframe_1 sets captureFlag then clears doneFlag; the next
// copy() stores the frame, sets doneFlag then clears captureFlag;
// tlget_frame_result_1 replies `person` once doneFlag is set, waiting up to
// ten ticks for it. After one tlget_current_1 every frame is stored; that
// first call waits up to ten ticks for the next frame, so it replies a fresh
// one. The waits are the dispatcher's (WaitingCalls): a waiting call is kept
// aside and the service thread answers others meanwhile; the procedures
// themselves reply what is stored.
#include <rpc/rpc.h>

#include <atomic>

#include "RPCServer/RPCServer.h"
#include "tessrak/service/WaitingCalls.h"
#include "tessrak/service/tlTypes.h"

class TralvikServer : public RPCServer {
  public:
    TralvikServer();

    // Marks the three parts of the offered result invalid.
    void init();
    // Main thread, once per frame: stores the record (and the parts'
    // confidence, for version 2; none counts as 0) when a client waits for a
    // frame or asked for continuous results; otherwise does nothing.
    static void copy(const tlPerson& fp, const tlConfidence* confidence = nullptr);
    // Main thread: offers the twelve quick-point coordinates (six u, v pairs).
    // The frame loop publishes BlobMan::getQuickPoints_Pics on every frame
    // with a result, so clients get them in picture coordinates like the
    // record; frames without a result leave the last ones in place.
    static void setQuickPoints(const float pts[12]);

    // Server procedures; each returns its reply object, which stays valid
    // while the reply is encoded.
    static int* tlquit_1(void* argp, svc_req* rqstp);
    static int* tlinit_1(tlConfig* pc, svc_req* rqstp);
    static int* tlframe_1(void* argp, svc_req* rqstp);
    static tlPerson* tlget_frame_result_1(void* argp, svc_req* rqstp);
    static tlPerson* tlget_current_1(void* argp, svc_req* rqstp);
    static void* tlforceinit_1(void* argp, svc_req* rqstp);
    static tlQuickPoints* tlgetquickpoints_1(void* argp, svc_req* rqstp);
    // Version 2: the same procedures, the person with its confidence.
    static tlPersonV2* tlget_frame_result_2(void* argp, svc_req* rqstp);
    static tlPersonV2* tlget_current_2(void* argp, svc_req* rqstp);
    // Continuous results on. True for the call that turned them on: it
    // waits for the next frame before its reply.
    static bool startCurrent();
    // Frames stored by copy() since the start, counting.
    static unsigned storedFrameCount();
    // The calls kept aside for a frame (service thread only).
    static WaitingCalls& waiting();

    // The service instance this server registers (set before start()).
    static int instance;
    static std::atomic<int> homeyLock;
    static tlConfig config;
    static std::atomic<int> captureFlag;
    static std::atomic<int> doneFlag;
    static tlPerson person;
    static tlConfidence confidence;
    static std::atomic<int> currentMode;
    static std::atomic<int> forceInit;
    static tlQuickPoints quickPoints;
    // The ports the service listens on once registered; 0 before and after.
    static std::atomic<int> udpPort;
    static std::atomic<int> tcpPort;

  protected:
    int registerService() override;
    void unregisterService() override;
    int serveAside() override;
    bool holdsConnection(int fd) const override;

  private:
    // What registerService registered, for unregisterService.
    unsigned long program_ = TRALVIKPROG;
    SVCXPRT* udp_ = nullptr;
    SVCXPRT* tcp_ = nullptr;
};
