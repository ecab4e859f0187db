#include "tessrak/service/tlClient.h"

#include <cstdlib>
#include <cstring>

#include "tessrak/service/tlXdr.h"

namespace {

timeval TIMEOUT = {25, 0};

// One call: clear the static result, call, and hand back the result only when
// the call succeeded.
template <typename Result>
Result* call(CLIENT* clnt, unsigned long proc, xdrproc_t xargs, void* argp, xdrproc_t xres,
             Result* res) {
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

void* tlforceinit_1(void* argp, CLIENT* clnt) {
    static char clnt_res;
    return call(clnt, TLFORCEINIT, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_void), &clnt_res);
}

tlQuickPoints* tlgetquickpoints_1(void* argp, CLIENT* clnt) {
    static tlQuickPoints clnt_res;
    return call(clnt, TLGETQUICKPOINTS, tlXdrProc(xdr_void), argp, tlXdrProc(xdr_tlQuickPoints),
                &clnt_res);
}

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

int tlParseAddress(const std::string& address, std::string& host, int& instance, std::string& why) {
    const size_t colon = address.rfind(':');
    host = address.substr(0, colon);
    instance = 0;
    if (colon == std::string::npos) return 0;
    const std::string k = address.substr(colon + 1);
    char* end = nullptr;
    const long v = std::strtol(k.c_str(), &end, 10);
    if (host.empty() || k.empty() || *end != '\0' || v < 0 || v > TRALVIK_MAX_INSTANCE) {
        why = "'" + address + "': a server is HOST or HOST:K with K an instance number 0 .. " +
              std::to_string(TRALVIK_MAX_INSTANCE);
        return 1;
    }
    instance = static_cast<int>(v);
    return 0;
}

CLIENT* tlCreateClient(const std::string& host, int instance, const char* transport,
                       timeval timeout, unsigned long version) {
    CLIENT* clnt =
        clnt_create_timed(host.c_str(), tlProgramNumber(instance), version, transport, &timeout);
    if (clnt) clnt_control(clnt, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout));
    return clnt;
}
