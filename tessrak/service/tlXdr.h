#pragma once
// XDR filters of the tracking service's records. Each encodes or decodes its
// fields in declaration order, 4 bytes apiece, and returns 0 at the first
// field that fails, nonzero on success.
#include <rpc/rpc.h>

#include "tessrak/service/tlTypes.h"

bool_t xdr_tlConfig(XDR* xdrs, tlConfig* objp);
bool_t xdr_tlImagePoint(XDR* xdrs, tlImagePoint* objp);
bool_t xdr_tlPerson(XDR* xdrs, tlPerson* objp);
bool_t xdr_tlQuickPoints(XDR* xdrs, tlQuickPoints* objp);
bool_t xdr_tlConfidence(XDR* xdrs, tlConfidence* objp);
bool_t xdr_tlPersonV2(XDR* xdrs, tlPersonV2* objp);

// The library's filter type is variadic; typed filters are passed as that
// (through void (*)(), the generic function pointer).
template <typename F>
inline xdrproc_t tlXdrProc(F* f) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}
