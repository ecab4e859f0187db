/*
 * Keeps calls in the first count_ slots of a fixed array until a frame arrives or their deadline
 * passes. add() copies what a later reply needs, since the request is gone by then; serve()
 * answers the calls that are due, closes the gaps and tells the service loop how long it may
 * sleep. Stream replies go through the library's transport, while datagram replies are encoded
 * here, because the shared UDP transport may have taken other requests since.
 */
#include "tessrak/service/WaitingCalls.h"

#include <cstring>

#include "tessrak/service/LimitedLine.h"
#include "tessrak/service/TralvikServer.h"
#include "tessrak/service/tlXdr.h"

namespace {

LimitedLine& timedOutLine() {
    static LimitedLine line;
    return line;
}

}  // namespace

// Ports are ignored, so a host cannot get past perPeer by opening more sockets. Stream calls
// without a known address all have length 0 and count as one host.
bool WaitingCalls::samePeerHost(const Call& a, const sockaddr_storage& b, socklen_t length) {
    if (a.peer.ss_family != b.ss_family) return false;
    if (b.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a.peer).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    if (b.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a.peer).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr,
                           sizeof(in6_addr)) == 0;
    return a.peerLength == length && std::memcmp(&a.peer, &b, length) == 0;
}

bool WaitingCalls::add(Kind kind, int version, SVCXPRT* xprt, bool datagram, uint32_t udpXid,
                       unsigned stored, Clock::time_point now) {
    if (count_ >= capacity) return false;
    // The slot lies outside the used range until count_ is raised, so the early returns below
    // leave nothing to undo.
    Call& c = calls_[count_];
    c.peer = {};
    c.peerLength = 0;
    if (const netbuf* caller = svc_getrpccaller(xprt);
        caller && caller->buf && caller->len > 0 && caller->len <= sizeof c.peer) {
        std::memcpy(&c.peer, caller->buf, caller->len);
        c.peerLength = caller->len;
    }
    // A datagram is answered to the address it came from; without one it
    // cannot be answered later.
    if (datagram && c.peerLength == 0) return false;
    int fromPeer = 0;
    for (int i = 0; i < count_; ++i)
        if (samePeerHost(calls_[i], c.peer, c.peerLength)) ++fromPeer;
    if (fromPeer >= perPeer) return false;
    c.kind = kind;
    c.version = version;
    c.datagram = datagram;
    c.xid = udpXid;
    c.xprt = xprt;
    c.fd = xprt->xp_fd;
    c.stored = stored;
    // The bound is read once here; a later setBound() affects only calls added after it.
    c.deadline = now + bound();
    ++count_;
    return true;
}

bool WaitingCalls::ready(const Call& c) {
    // Tested for a difference rather than for greater, so the counter may wrap round.
    const bool stored = TralvikServer::storedFrameCount() != c.stored;
    // A frame result may also use a frame stored before the call came, which doneFlag shows. A
    // first current call needs a newer one, since the record may be stale.
    return c.kind == Kind::FirstCurrent ? stored : stored || TralvikServer::doneFlag != 0;
}

void WaitingCalls::answer(const Call& c) {
    // ready() is asked again because the frame loop may have stored a frame since serve() tested
    // it; only a real timeout is reported.
    if (c.kind == Kind::FrameResult && !ready(c))
        timedOutLine().write("tlget_frame_result_1: timed out");
    const bool v2 = c.version == 2;
    char* result;
    if (c.kind == Kind::FrameResult)
        result =
            v2 ? reinterpret_cast<char*>(TralvikServer::tlget_frame_result_2(nullptr, nullptr))
               : reinterpret_cast<char*>(TralvikServer::tlget_frame_result_1(nullptr, nullptr));
    else
        result = v2 ? reinterpret_cast<char*>(TralvikServer::tlget_current_2(nullptr, nullptr))
                    : reinterpret_cast<char*>(TralvikServer::tlget_current_1(nullptr, nullptr));
    const xdrproc_t filter = v2 ? tlXdrProc(xdr_tlPersonV2) : tlXdrProc(xdr_tlPerson);

    if (!c.datagram) {
        // The connection was not read since the call: the library still holds
        // its transaction id and sends the reply as it would have then.
        svc_sendreply(c.xprt, filter, result);
        return;
    }
    rpc_msg reply = {};
    reply.rm_xid = c.xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = SUCCESS;
    reply.acpted_rply.ar_results.where = result;
    reply.acpted_rply.ar_results.proc = filter;
    char bytes[512];
    XDR xdrs;
    xdrmem_create(&xdrs, bytes, sizeof bytes, XDR_ENCODE);
    // MSG_DONTWAIT keeps a full send buffer from stalling the service thread; that reply is then
    // dropped.
    if (xdr_replymsg(&xdrs, &reply))
        sendto(c.fd, bytes, xdr_getpos(&xdrs), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&c.peer), c.peerLength);
    xdr_destroy(&xdrs);
}

int WaitingCalls::serve(Clock::time_point now) {
    int kept = 0;
    Clock::time_point soonest = Clock::time_point::max();
    for (int i = 0; i < count_; ++i) {
        const Call& c = calls_[i];
        if (ready(c) || now >= c.deadline) {
            answer(c);
            continue;
        }
        if (c.deadline < soonest) soonest = c.deadline;
        // Moves a waiting call down over answered ones, keeping arrival order. If the first of
        // three is answered, slots 1 and 2 move to 0 and 1; kept never passes i, so no unvisited
        // call is overwritten.
        if (kept != i) calls_[kept] = c;
        ++kept;
    }
    count_ = kept;
    if (count_ == 0) return -1;
    // Every call kept has its deadline after now, so rounding up gives at least 1 ms and the loop
    // does not spin on 0.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count());
}

bool WaitingCalls::holds(int fd) const {
    // Datagram calls are left out because they share the UDP socket, which must go on being read
    // while they wait.
    for (int i = 0; i < count_; ++i)
        if (!calls_[i].datagram && calls_[i].fd == fd) return true;
    return false;
}
