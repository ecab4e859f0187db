/*
 * Describes the wire form of each record once for both directions: the operation set in the XDR
 * stream decides whether a filter writes the fields or fills them in. Larger records are composed
 * from the filters of their parts, so a change to a part's filter changes each record that
 * contains it.
 */
#include "tessrak/service/tlXdr.h"

bool_t xdr_tlConfig(XDR* xdrs, tlConfig* objp) {
    return xdr_int32_t(xdrs, &objp->mode) && xdr_int32_t(xdrs, &objp->lightThresh);
}

bool_t xdr_tlImagePoint(XDR* xdrs, tlImagePoint* objp) {
    return xdr_int32_t(xdrs, &objp->valid) && xdr_float(xdrs, &objp->u) &&
           xdr_float(xdrs, &objp->v) && xdr_float(xdrs, &objp->suu) &&
           xdr_float(xdrs, &objp->svv) && xdr_float(xdrs, &objp->suv);
}

bool_t xdr_tlPerson(XDR* xdrs, tlPerson* objp) {
    // The chain stops at the first failure, so a decode that fails part way leaves the earlier
    // fields already overwritten.
    return xdr_int32_t(xdrs, &objp->frameNumber) && xdr_int32_t(xdrs, &objp->timestampSec) &&
           xdr_int32_t(xdrs, &objp->timestampUsec) && xdr_int32_t(xdrs, &objp->personExists) &&
           xdr_tlImagePoint(xdrs, &objp->leftHand) && xdr_tlImagePoint(xdrs, &objp->rightHand) &&
           xdr_tlImagePoint(xdrs, &objp->head);
}

bool_t xdr_tlConfidence(XDR* xdrs, tlConfidence* objp) {
    return xdr_float(xdrs, &objp->leftHand) && xdr_float(xdrs, &objp->rightHand) &&
           xdr_float(xdrs, &objp->head);
}

bool_t xdr_tlPersonV2(XDR* xdrs, tlPersonV2* objp) {
    return xdr_tlPerson(xdrs, &objp->person) && xdr_tlConfidence(xdrs, &objp->confidence);
}

bool_t xdr_tlQuickPoints(XDR* xdrs, tlQuickPoints* objp) {
    // A fixed-length vector: no count word on the wire.
    return xdr_vector(xdrs, reinterpret_cast<char*>(objp->pts), 12, sizeof(float),
                      reinterpret_cast<xdrproc_t>(xdr_float));
}
