#pragma once
// Server side of the tracking service's wire protocol: the dispatcher of
// program TRALVIKPROG version 1 and its registration on UDP and TCP. The
// program number is a parameter, so that several servers on one machine can
// each hold a program of their own.
#include <rpc/rpc.h>

#include "tessrak/service/tlTypes.h"

// Decodes one request, runs its server procedure (TralvikServer) and sends
// the reply. Callers the access lists refuse get the authentication error
// (ServiceAccess), unassigned procedures the procedure-unavailable error,
// undecodable arguments the garbage-arguments error.
void tralvikprog_1(svc_req* rqstp, SVCXPRT* transp);
// Version 2: the same procedures; 4 and 6 reply the person with its
// confidence (tlPersonV2).
void tralvikprog_2(svc_req* rqstp, SVCXPRT* transp);

// Creates a UDP and a TCP transport on free ports and registers both, for
// versions 1 and 2, with rpcbind for `prog` (0: instance TralvikServer::instance). A registration
// left by a server that no longer answers is replaced; a live server holding the program is not:
// "tralvik: service 0x... already running on port N" and 1. 0 on success; on failure prints the
// reason (no newline) on stderr and returns 1. Hands out the transports when asked.
int rpc_init(unsigned long prog = 0, SVCXPRT** udp = nullptr, SVCXPRT** tcp = nullptr);
// Removes the registration of rpc_init and closes its transports.
void rpc_end(unsigned long prog, SVCXPRT* udp, SVCXPRT* tcp);
// The port of a server on this machine that holds `prog` at rpcbind and
// answers a call; 0 when there is none (no registration, or one whose port
// refuses or does not answer within a second).
int liveServicePort(unsigned long prog);

// The transports of rpc_init: a UDP and a TCP transport on free ports with the
// dispatcher, registered with rpcbind only when `withRpcbind` is set (a
// service reached by port alone otherwise). Hands out the transports when
// asked. 0 on success; 1 after the same messages as rpc_init.
int tlCreateTransports(bool withRpcbind, SVCXPRT** udp, SVCXPRT** tcp, unsigned long prog = 0);

// Makes a UDP transport refuse arguments that do not fit in the datagram
// that carried them (the RPC library alone would read past its end). Meant
// for one UDP transport per process.
void guardUdpArguments(SVCXPRT* udp);
