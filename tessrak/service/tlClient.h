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

#include "tessrak/service/tlTypes.h"

int* tlquit_1(void* argp, CLIENT* clnt);
int* tlinit_1(tlConfig* argp, CLIENT* clnt);
int* tlframe_1(void* argp, CLIENT* clnt);
tlPerson* tlget_frame_result_1(void* argp, CLIENT* clnt);
tlPerson* tlget_current_1(void* argp, CLIENT* clnt);
// A void result: non-null (a pointer to one byte) means the call succeeded.
void* tlforceinit_1(void* argp, CLIENT* clnt);
tlQuickPoints* tlgetquickpoints_1(void* argp, CLIENT* clnt);
