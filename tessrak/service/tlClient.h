#pragma once
// Client stubs of the tracking service, one per procedure. Each takes a
// pointer to its argument (ignored where the procedure takes none) and a
// client handle the caller created for program TRALVIKPROG, version
// TRALVIKVERS, and returns a pointer to its result, or null when the call
// failed or timed out (25 s unless the handle sets its own time-out).
//
// The result lives in a function-static object that the same stub's next call
// overwrites: copy what you need first. Not for concurrent use of one stub
// from several threads.
#include <rpc/rpc.h>

#include <string>

#include "tessrak/service/tlTypes.h"

int* tlquit_1(void* argp, CLIENT* clnt);
int* tlinit_1(tlConfig* argp, CLIENT* clnt);
int* tlframe_1(void* argp, CLIENT* clnt);
tlPerson* tlget_frame_result_1(void* argp, CLIENT* clnt);
tlPerson* tlget_current_1(void* argp, CLIENT* clnt);
// A void result: non-null (a pointer to one byte) means the call succeeded.
void* tlforceinit_1(void* argp, CLIENT* clnt);
tlQuickPoints* tlgetquickpoints_1(void* argp, CLIENT* clnt);
// Version 2 (a handle made for TRALVIKVERS2): the person with its confidence.
tlPersonV2* tlget_frame_result_2(void* argp, CLIENT* clnt);
tlPersonV2* tlget_current_2(void* argp, CLIENT* clnt);

// Splits "HOST" or "HOST:K" (instance K of the service on HOST, 0 when not
// given). An IPv6 address is written as it is ("::1", no instance) or in
// brackets ("[::1]", "[::1]:K"). 0 on success; 1 with `why` when K is not
// 0 .. TRALVIK_MAX_INSTANCE or a bracket is not closed.
int tlParseAddress(const std::string& address, std::string& host, int& instance, std::string& why);
// A client handle for instance `instance` of the service on `host` over
// "udp" or "tcp" (of `version`), whose calls give up after `timeout`; null when no such
// service is registered there (clnt_sperrno(rpc_createerr.cf_stat) says why).
// A host known only by an IPv6 address is reached over IPv6.
CLIENT* tlCreateClient(const std::string& host, int instance, const char* transport,
                       timeval timeout, unsigned long version = TRALVIKVERS);
