/*
 * Turns a server address into an RPC handle and makes the service's remote calls through it. A
 * caller splits the text with tlParseAddress, passes host and instance to tlCreateClient, and
 * gives the handle to the call wrappers, which share one template. Each wrapper keeps its result
 * in its own static variable, so a returned pointer is good until the same wrapper is called
 * again, and one wrapper must not run in two threads at once. The handle stays the caller's to
 * destroy.
 */
#include "tessrak/service/tlClient.h"

#include <cstdlib>
#include <cstring>

#include "tessrak/service/tlXdr.h"

namespace {

// Applies only to handles without a timeout of their own: once CLSET_TIMEOUT is set, as
// tlCreateClient does, the library ignores the value passed to clnt_call.
timeval TIMEOUT = {25, 0};

// One call: clear the static result, call, and hand back the result only when
// the call succeeded.
template <typename Result>
Result* call(CLIENT* clnt, unsigned long proc, xdrproc_t xargs, void* argp, xdrproc_t xres,
             Result* res) {
    // This also wipes the record an earlier call returned, even if the new call then fails;
    // callers who need it longer must copy it.
    std::memset(res, 0, sizeof(*res));
    if (clnt_call(clnt, proc, xargs, static_cast<caddr_t>(argp), xres,
                  reinterpret_cast<caddr_t>(res), TIMEOUT) != RPC_SUCCESS)
        return nullptr;
    return res;
}

}  // namespace

int* tlquit_1(void* argp, CLIENT* clnt) {
    static int clnt_res;
    return call(clnt, TLQUIT, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_int), &clnt_res);
}

int* tlinit_1(tlConfig* argp, CLIENT* clnt) {
    static int clnt_res;
    return call(clnt, TLINIT, tlXdrProc(xdr_tlConfig), argp, tlXdrProc(xdr_int), &clnt_res);
}

int* tlframe_1(void* argp, CLIENT* clnt) {
    static int clnt_res;
    return call(clnt, TLFRAME, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_int), &clnt_res);
}

tlPerson* tlget_frame_result_1(void* argp, CLIENT* clnt) {
    static tlPerson clnt_res;
    return call(clnt, TLGET_FRAME_RESULT, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_tlPerson),
                &clnt_res);
}

tlPerson* tlget_current_1(void* argp, CLIENT* clnt) {
    static tlPerson clnt_res;
    return call(clnt, TLGET_CURRENT, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_tlPerson), &clnt_res);
}

// There is no result to decode; the address of the static char only serves as the non-null sign of
// success.
void* tlforceinit_1(void* argp, CLIENT* clnt) {
    static char clnt_res;
    return call(clnt, TLFORCEINIT, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_void), &clnt_res);
}

tlQuickPoints* tlgetquickpoints_1(void* argp, CLIENT* clnt) {
    static tlQuickPoints clnt_res;
    return call(clnt, TLGETQUICKPOINTS, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_tlQuickPoints),
                &clnt_res);
}

// The procedure number is the same as in version 1. The version comes from the handle, so it must
// have been created for version 2 to match this decoder.
tlPersonV2* tlget_frame_result_2(void* argp, CLIENT* clnt) {
    static tlPersonV2 clnt_res;
    return call(clnt, TLGET_FRAME_RESULT, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_tlPersonV2),
                &clnt_res);
}

tlPersonV2* tlget_current_2(void* argp, CLIENT* clnt) {
    static tlPersonV2 clnt_res;
    return call(clnt, TLGET_CURRENT, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_tlPersonV2),
                &clnt_res);
}

// Returns 0, or 1 with the reason in why. On failure host may already have been changed.
int tlParseAddress(const std::string& address, std::string& host, int& instance, std::string& why) {
    instance = 0;
    std::string rest;
    if (!address.empty() && address[0] == '[') {
        const size_t close = address.find(']');
        // Refuses a missing bracket, the empty "[]", and anything but a colon after the closing
        // bracket.
        if (close == std::string::npos || close == 1 ||
            (close + 1 < address.size() && address[close + 1] != ':')) {
            why = "'" + address + "': an IPv6 server is [ADDRESS] or [ADDRESS]:K";
            return 1;
        }
        host = address.substr(1, close - 1);
        if (close + 1 == address.size()) return 0;
        // For "[::1]:2" close is 4, so the instance text starts at index 6 and is "2".
        rest = address.substr(close + 2);
    } else {
        const size_t colon = address.rfind(':');
        // More than one colon: an IPv6 address without an instance.
        if (colon == std::string::npos || address.find(':') != colon) {
            host = address;
            return 0;
        }
        host = address.substr(0, colon);
        rest = address.substr(colon + 1);
    }
    char* end = nullptr;
    const long v = std::strtol(rest.c_str(), &end, 10);
    // An empty instance needs its own test because strtol reads it as 0 with nothing left over. In
    // "h:2x" the end pointer stops at the x, which is refused.
    if (host.empty() || rest.empty() || *end != '\0' || v < 0 || v > TRALVIK_MAX_INSTANCE) {
        why = "'" + address + "': a server is HOST or HOST:K with K an instance number 0 .. " +
              std::to_string(TRALVIK_MAX_INSTANCE);
        return 1;
    }
    instance = static_cast<int>(v);
    return 0;
}

namespace {

// A handle over the IPv6 transport of `transport`. The library's transport
// names cover IPv4 only, so the netid is named here.
CLIENT* createIpv6Client(const std::string& host, unsigned long prog, unsigned long version,
                         const char* transport, const timeval& timeout) {
    // "udp" becomes "udp6" and "tcp" becomes "tcp6".
    netconfig* nconf = getnetconfigent((std::string(transport) + "6").c_str());
    if (!nconf) {
        // The netid lookup does not fill in rpc_createerr, so it is set here for callers that read
        // the cause there.
        rpc_createerr.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    CLIENT* clnt = clnt_tp_create_timed(host.c_str(), prog, version, nconf, &timeout);
    freenetconfigent(nconf);
    return clnt;
}

}  // namespace

// Returns null on failure, with the cause in rpc_createerr.
CLIENT* tlCreateClient(const std::string& host, int instance, const char* transport,
                       timeval timeout, unsigned long version) {
    const unsigned long prog = tlProgramNumber(instance);
    // An IPv6 literal, or a name with no IPv4 address, is asked over IPv6.
    CLIENT* clnt = nullptr;
    // The host must come without brackets or instance, as tlParseAddress delivers it; any colon
    // left marks an IPv6 literal.
    if (host.find(':') == std::string::npos) {
        clnt = clnt_create_timed(host.c_str(), prog, version, transport, &timeout);
        // Only an unknown host leads to the second try; other failures keep their own cause.
        if (!clnt && rpc_createerr.cf_stat == RPC_UNKNOWNHOST)
            clnt = createIpv6Client(host, prog, version, transport, timeout);
    } else {
        clnt = createIpv6Client(host, prog, version, transport, timeout);
    }
    if (clnt) clnt_control(clnt, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout));
    return clnt;
}
