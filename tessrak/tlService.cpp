/*
 * Serves the tracker's remote procedures over ONC RPC on UDP and TCP. rpc_init registers one
 * dispatcher, tralvikprog_1, for both transports. For a known procedure number the dispatcher
 * picks the XDR filters and the TralvikServer function, then decodes, calls, replies and frees, in
 * that order.
 */
#include "tessrak/tlService.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <netinet/in.h>
#include <rpc/rpc_com.h>

#include "tessrak/TralvikServer.h"
#include "tessrak/tlXdr.h"

namespace {

// The largest request a stream connection may send (a call header with the
// largest credentials and verifier the library accepts, and 8 bytes of
// arguments). Setting it also makes the library read stream connections
// without blocking, so a client that sends half a request cannot hold up
// the service.
constexpr int kMaxStreamRecord = 2048;

using Procedure = char* (*)(void*, svc_req*);

// Erases the argument and result types so that one variable can hold each handler. The compiler no
// longer checks the match, so a case must pick filters that fit its handler's real types.
template <typename Arg, typename Res>
Procedure procedure(Res* (*f)(Arg*, svc_req*))
{
    return reinterpret_cast<Procedure>(f);
}

int fail(const char* msg)
{
    std::fputs(msg, stderr);
    return 1;
}

} // namespace

void tralvikprog_1(svc_req* rqstp, SVCXPRT* transp)
{
    // Only TLINIT carries arguments; another procedure that takes some needs its own member here.
    union {
        tlConfig tlinit_1_arg;
    } argument;
    xdrproc_t xdr_argument = tlXdrProc(xdr_void);
    xdrproc_t xdr_result;
    Procedure local;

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
        xdr_result = tlXdrProc(xdr_tlPerson);
        local = procedure(TralvikServer::tlget_frame_result_1);
        break;
    case TLGET_CURRENT:
        xdr_result = tlXdrProc(xdr_tlPerson);
        local = procedure(TralvikServer::tlget_current_1);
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

    // XDR decoders allocate where they find a null pointer, so stack garbage must not be left to
    // pass for one.
    std::memset(&argument, 0, sizeof argument);
    if (!svc_getargs(transp, xdr_argument, reinterpret_cast<caddr_t>(&argument))) {
        svcerr_decode(transp);
        return;
    }
    // The result is read after the handler has returned, so it must outlive the call. Null sends
    // no reply at all, even for an xdr_void result.
    char* result = local(&argument, rqstp);
    if (result && !svc_sendreply(transp, xdr_result, result))
        svcerr_systemerr(transp);
    if (!svc_freeargs(transp, xdr_argument, reinterpret_cast<caddr_t>(&argument))) {
        std::fputs("unable to free arguments", stderr);
        // _Exit skips the usual flushing of streams, so it is done by hand.
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

int rpc_init()
{
    // Drops a mapping left by an earlier run, which would make svc_register fail.
    pmap_unset(TRALVIKPROG, TRALVIKVERS);

    SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
    if (!udp)
        return fail("cannot create udp service.");
    if (!svc_register(udp, TRALVIKPROG, TRALVIKVERS, tralvikprog_1, IPPROTO_UDP))
        return fail("unable to register (TRALVIKPROG, TRALVIKVERS, udp).");

    int maxRecord = kMaxStreamRecord;
    // Must come before svctcp_create, which takes over the limit at creation.
    rpc_control(RPC_SVC_CONNMAXREC_SET, &maxRecord);
    SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    if (!tcp)
        return fail("cannot create tcp service.");
    if (!svc_register(tcp, TRALVIKPROG, TRALVIKVERS, tralvikprog_1, IPPROTO_TCP))
        return fail("unable to register (TRALVIKPROG, TRALVIKVERS, tcp).");
    return 0;
}
