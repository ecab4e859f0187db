#include "tessrak/service/tlService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc_com.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "tessrak/service/ServiceAccess.h"
#include "tessrak/service/TralvikServer.h"
#include "tessrak/service/tlXdr.h"

namespace {

// The largest request a stream connection may send (a call header with the
// largest credentials and verifier the library accepts, and 8 bytes of
// arguments). Setting it also makes the library read stream connections
// without blocking, so a client that sends half a request cannot hold up
// the service.
constexpr int kMaxStreamRecord = 2048;

using Procedure = char* (*)(void*, svc_req*);

template <typename Arg, typename Res>
Procedure procedure(Res* (*f)(Arg*, svc_req*)) {
    return reinterpret_cast<Procedure>(f);
}

// The library decodes a datagram's arguments from its whole receive buffer,
// not from the bytes that arrived: a request cut short would be completed
// with what earlier datagrams (other clients' requests) left there. The UDP
// transport therefore keeps a copy of each datagram, and its arguments must
// also decode from that copy alone.
namespace udpguard {

uint8_t datagram[UDPMSGSIZE];
size_t length = 0;
using Ops = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
const Ops* library = nullptr;
Ops guarded;

bool_t recv(SVCXPRT* xprt, rpc_msg* msg) {
    ssize_t n = ::recv(xprt->xp_fd, datagram, sizeof datagram, MSG_PEEK | MSG_DONTWAIT);
    length = n > 0 ? static_cast<size_t>(n) : 0;
    return library->xp_recv(xprt, msg);
}

uint32_t word(size_t at) {
    return uint32_t(datagram[at]) << 24 | uint32_t(datagram[at + 1]) << 16 |
           uint32_t(datagram[at + 2]) << 8 | datagram[at + 3];
}

// Offset of the arguments: after xid, message type, RPC version, program,
// version, procedure, then credentials and verifier (flavor, length, body).
bool argumentOffset(size_t* offset) {
    size_t at = 24;
    for (int auth = 0; auth < 2; ++auth) {
        if (at + 8 > length) return false;
        size_t body = (size_t(word(at + 4)) + 3) & ~size_t(3);
        if (body > length - at - 8) return false;
        at += 8 + body;
    }
    *offset = at;
    return true;
}

bool_t getargs(SVCXPRT* xprt, xdrproc_t filter, void* args) {
    if (!library->xp_getargs(xprt, filter, args)) return FALSE;
    size_t offset;
    if (!argumentOffset(&offset)) return FALSE;
    // Every argument of the service fits in 8 bytes; the scratch only has to
    // take the decode, its values are not used.
    alignas(8) char scratch[64] = {};
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(datagram) + offset,
                  static_cast<u_int>(length - offset), XDR_DECODE);
    bool_t ok = filter(&xdrs, scratch);
    xdr_destroy(&xdrs);
    return ok;
}

}  // namespace udpguard

int fail(const char* msg) {
    std::fputs(msg, stderr);
    return 1;
}

// The IPv6 transports of the registered service, beside the IPv4 ones.
SVCXPRT* udp6 = nullptr;
SVCXPRT* tcp6 = nullptr;

// Serves both versions over the IPv6 transport `netid` too, on the port of
// the IPv4 one where it is free: a client that asks rpcbind's version 2 over
// IPv6 is told the IPv4 port, and finds the service there as well. A
// machine without IPv6 just has none: null, nothing reported.
SVCXPRT* createIpv6(const char* netid, unsigned long prog, int port) {
    netconfig* nconf = getnetconfigent(netid);
    if (!nconf) return nullptr;
    sockaddr_in6 any = {};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(static_cast<uint16_t>(port));
    t_bind at = {};
    at.addr.buf = &any;
    at.addr.len = at.addr.maxlen = sizeof any;
    at.qlen = SOMAXCONN;
    SVCXPRT* x = svc_tli_create(RPC_ANYFD, nconf, &at, 0, 0);
    if (!x) x = svc_tli_create(RPC_ANYFD, nconf, nullptr, 0, 0);
    if (x && (!svc_reg(x, prog, TRALVIKVERS, tralvikprog_1, nconf) ||
              !svc_reg(x, prog, TRALVIKVERS2, tralvikprog_2, nconf))) {
        svc_destroy(x);
        x = nullptr;
    }
    freenetconfigent(nconf);
    return x;
}

}  // namespace

namespace {

// A frame result whose frame is not there yet, or the call that turns
// continuous results on, waits aside for the frame loop instead of holding
// up the service thread. False: the call is answered now.
bool keptAside(rpcproc_t proc, SVCXPRT* transp, int version) {
    const unsigned stored = TralvikServer::storedFrameCount();
    WaitingCalls::Kind kind;
    if (proc == TLGET_FRAME_RESULT && TralvikServer::doneFlag == 0)
        kind = WaitingCalls::Kind::FrameResult;
    else if (proc == TLGET_CURRENT && TralvikServer::startCurrent())
        kind = WaitingCalls::Kind::FirstCurrent;
    else
        return false;
    const bool datagram = transp->xp_ops == &udpguard::guarded;
    const uint32_t xid = datagram && udpguard::length >= 4 ? udpguard::word(0) : 0;
    return TralvikServer::waiting().add(kind, version, transp, datagram, xid, stored,
                                        WaitingCalls::Clock::now());
}

// The dispatch of both versions; version 2 differs only in the person replies.
void dispatch(svc_req* rqstp, SVCXPRT* transp, int version) {
    union {
        tlConfig tlinit_1_arg;
    } argument;
    xdrproc_t xdr_argument = tlXdrProc(xdr_void);
    xdrproc_t xdr_result;
    Procedure local;

    if (!ServiceAccess::admits(rqstp, transp)) return;
    switch (rqstp->rq_proc) {
        case TLQUIT:
            xdr_result = tlXdrProc(xdr_int);
            local = procedure(TralvikServer::tlquit_1);
            break;
        case TLINIT:
            xdr_argument = tlXdrProc(xdr_tlConfig);
            xdr_result = tlXdrProc(xdr_int);
            local = procedure(TralvikServer::tlinit_1);
            break;
        case TLFRAME:
            xdr_result = tlXdrProc(xdr_int);
            local = procedure(TralvikServer::tlframe_1);
            break;
        case TLGET_FRAME_RESULT:
            xdr_result = version == 2 ? tlXdrProc(xdr_tlPersonV2) : tlXdrProc(xdr_tlPerson);
            local = version == 2 ? procedure(TralvikServer::tlget_frame_result_2)
                                 : procedure(TralvikServer::tlget_frame_result_1);
            break;
        case TLGET_CURRENT:
            xdr_result = version == 2 ? tlXdrProc(xdr_tlPersonV2) : tlXdrProc(xdr_tlPerson);
            local = version == 2 ? procedure(TralvikServer::tlget_current_2)
                                 : procedure(TralvikServer::tlget_current_1);
            break;
        case TLFORCEINIT:
            xdr_result = tlXdrProc(xdr_void);
            local = procedure(TralvikServer::tlforceinit_1);
            break;
        case TLGETQUICKPOINTS:
            xdr_result = tlXdrProc(xdr_tlQuickPoints);
            local = procedure(TralvikServer::tlgetquickpoints_1);
            break;
        default:
            svcerr_noproc(transp);
            return;
    }

    std::memset(&argument, 0, sizeof argument);
    if (!svc_getargs(transp, xdr_argument, reinterpret_cast<caddr_t>(&argument))) {
        svcerr_decode(transp);
        return;
    }
    if (keptAside(rqstp->rq_proc, transp, version)) {
        svc_freeargs(transp, xdr_argument, reinterpret_cast<caddr_t>(&argument));
        return;
    }
    char* result = local(&argument, rqstp);
    if (result && !svc_sendreply(transp, xdr_result, result)) svcerr_systemerr(transp);
    if (!svc_freeargs(transp, xdr_argument, reinterpret_cast<caddr_t>(&argument))) {
        std::fputs("unable to free arguments", stderr);
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

}  // namespace

void tralvikprog_1(svc_req* rqstp, SVCXPRT* transp) { dispatch(rqstp, transp, 1); }

void tralvikprog_2(svc_req* rqstp, SVCXPRT* transp) { dispatch(rqstp, transp, 2); }

void guardUdpArguments(SVCXPRT* udp) {
    if (!udpguard::library) {
        udpguard::library = udp->xp_ops;
        udpguard::guarded = *udp->xp_ops;
        udpguard::guarded.xp_recv = udpguard::recv;
        udpguard::guarded.xp_getargs = udpguard::getargs;
    }
    udp->xp_ops = &udpguard::guarded;
}

int tlCreateTransports(bool withRpcbind, SVCXPRT** udpOut, SVCXPRT** tcpOut, unsigned long prog) {
    if (prog == 0) prog = tlProgramNumber(TralvikServer::instance);
    SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
    if (!udp) return fail("cannot create udp service.");
    guardUdpArguments(udp);
    if (!svc_register(udp, prog, TRALVIKVERS, tralvikprog_1, withRpcbind ? IPPROTO_UDP : 0))
        return fail("unable to register (TRALVIKPROG, TRALVIKVERS, udp).");
    if (!svc_register(udp, prog, TRALVIKVERS2, tralvikprog_2, withRpcbind ? IPPROTO_UDP : 0))
        return fail("unable to register (TRALVIKPROG, TRALVIKVERS2, udp).");

    int maxRecord = kMaxStreamRecord;
    rpc_control(RPC_SVC_CONNMAXREC_SET, &maxRecord);
    SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    if (!tcp) return fail("cannot create tcp service.");
    if (!svc_register(tcp, prog, TRALVIKVERS, tralvikprog_1, withRpcbind ? IPPROTO_TCP : 0))
        return fail("unable to register (TRALVIKPROG, TRALVIKVERS, tcp).");
    if (!svc_register(tcp, prog, TRALVIKVERS2, tralvikprog_2, withRpcbind ? IPPROTO_TCP : 0))
        return fail("unable to register (TRALVIKPROG, TRALVIKVERS2, tcp).");
    if (udpOut) *udpOut = udp;
    if (tcpOut) *tcpOut = tcp;
    return 0;
}

int liveServicePort(unsigned long prog) {
    for (int proto : {IPPROTO_TCP, IPPROTO_UDP}) {
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const u_short port = pmap_getport(&local, prog, TRALVIKVERS, static_cast<u_int>(proto));
        if (port == 0) continue;
        local.sin_port = htons(port);
        timeval wait = {1, 0};
        int sock = RPC_ANYSOCK;
        CLIENT* c = proto == IPPROTO_TCP ? clnttcp_create(&local, prog, TRALVIKVERS, &sock, 0, 0)
                                         : clntudp_create(&local, prog, TRALVIKVERS, wait, &sock);
        if (!c) continue;
        // Procedure 0 answers 1 and changes nothing; a refusal by the access
        // lists still means a live server.
        int result = 0;
        const clnt_stat status =
            clnt_call(c, TLQUIT, tlXdrProc(xdr_void), nullptr, tlXdrProc(xdr_int),
                      reinterpret_cast<caddr_t>(&result), wait);
        clnt_destroy(c);
        if (status == RPC_SUCCESS || status == RPC_AUTHERROR) return port;
    }
    return 0;
}

int rpc_init(unsigned long prog, SVCXPRT** udp, SVCXPRT** tcp) {
    if (prog == 0) prog = tlProgramNumber(TralvikServer::instance);
    if (int port = liveServicePort(prog)) {
        std::fprintf(stderr, "tralvik: service 0x%lx already running on port %d\n", prog, port);
        return 1;
    }
    pmap_unset(prog, TRALVIKVERS);
    pmap_unset(prog, TRALVIKVERS2);
    rpcb_unset(prog, TRALVIKVERS, nullptr);
    rpcb_unset(prog, TRALVIKVERS2, nullptr);
    SVCXPRT* u = nullptr;
    SVCXPRT* t = nullptr;
    if (int status = tlCreateTransports(true, &u, &t, prog)) return status;
    if (udp) *udp = u;
    if (tcp) *tcp = t;
    udp6 = createIpv6("udp6", prog, u->xp_port);
    if (udp6) guardUdpArguments(udp6);
    tcp6 = createIpv6("tcp6", prog, t->xp_port);
    return 0;
}

void rpc_end(unsigned long prog, SVCXPRT* udp, SVCXPRT* tcp) {
    svc_unregister(prog, TRALVIKVERS);
    svc_unregister(prog, TRALVIKVERS2);
    pmap_unset(prog, TRALVIKVERS);
    pmap_unset(prog, TRALVIKVERS2);
    // The IPv6 entries too, which the calls above leave.
    rpcb_unset(prog, TRALVIKVERS, nullptr);
    rpcb_unset(prog, TRALVIKVERS2, nullptr);
    if (udp) svc_destroy(udp);
    if (tcp) svc_destroy(tcp);
    if (udp6) svc_destroy(udp6);
    if (tcp6) svc_destroy(tcp6);
    udp6 = nullptr;
    tcp6 = nullptr;
}
