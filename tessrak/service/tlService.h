#pragma once
// Server side of the tracking service's wire protocol: the dispatcher of
// program TRALVIKPROG version 1 and its registration on UDP and TCP.
#include <rpc/rpc.h>

// Decodes one request, runs its server procedure (TralvikServer) and sends
// the reply. Unassigned procedures get the procedure-unavailable error,
// undecodable arguments the garbage-arguments error.
void tralvikprog_1(svc_req* rqstp, SVCXPRT* transp);

// Creates a UDP and a TCP transport on free ports and registers both with
// rpcbind as instance TralvikServer::instance of the service, after dropping any stale entry. 0 on
// success; on failure prints the reason (no newline) on stderr and returns 1.
int rpc_init();

// The transports of rpc_init: a UDP and a TCP transport on free ports with the
// dispatcher, registered with rpcbind only when `withRpcbind` is set (a
// service reached by port alone otherwise). Hands out the transports when
// asked. 0 on success; 1 after the same messages as rpc_init.
int tlCreateTransports(bool withRpcbind, SVCXPRT** udp, SVCXPRT** tcp);

// Makes a UDP transport refuse arguments that do not fit in the datagram
// that carried them (the RPC library alone would read past its end). Meant
// for one UDP transport per process.
void guardUdpArguments(SVCXPRT* udp);
