#pragma once
// Records of the tracking service, shared by the server and its clients.
// Every field is 32 bits wide, as on the wire; the XDR filters encode them in
// declaration order (tlPerson: 88 bytes, tlQuickPoints: 48 bytes,
// tlPersonV2: 100 bytes).
#include <cstdint>

// The service: program and version, and the numbers of its procedures.
// Numbers 2 and 5 are unassigned; there is no separate null procedure.
constexpr unsigned long TRALVIKPROG = 0x20000095;
constexpr unsigned long TRALVIKVERS = 1;
// Version 2 has the procedures of version 1 with the same numbers and
// records, except that procedures 4 (TLGET_FRAME_RESULT) and 6
// (TLGET_CURRENT) reply a tlPersonV2: the person record with each part's
// confidence. Version 1 stays as it is for existing clients.
constexpr unsigned long TRALVIKVERS2 = 2;
// Several servers on one machine (one per camera) are instances of the
// service: instance K is program TRALVIKPROG + K.
constexpr int TRALVIK_MAX_INSTANCE = 255;
constexpr unsigned long tlProgramNumber(int instance) { return TRALVIKPROG + instance; }
constexpr unsigned long TLQUIT = 0;
constexpr unsigned long TLINIT = 1;
constexpr unsigned long TLFRAME = 3;
constexpr unsigned long TLGET_FRAME_RESULT = 4;
constexpr unsigned long TLGET_CURRENT = 6;
constexpr unsigned long TLFORCEINIT = 7;
constexpr unsigned long TLGETQUICKPOINTS = 8;

struct tlConfig {
    int32_t mode;
    int32_t lightThresh;
};

// One body part in picture coordinates: origin at the frame centre, unit the
// frame width, v growing downward; covariances in picture units squared.
struct tlImagePoint {
    int32_t valid;
    float u;
    float v;
    float suu;
    float svv;
    float suv;
};

struct tlPerson {
    int32_t frameNumber;
    int32_t timestampSec;
    int32_t timestampUsec;
    int32_t personExists;
    tlImagePoint leftHand;
    tlImagePoint rightHand;
    tlImagePoint head;
};

// How much each part of a tlPerson deserves to be believed, in [0, 1]: 1 a
// solid, round part of its usual size that no other part contests, 0 a part
// without a result. Under the server's -partial option a part is valid when
// its confidence is at least 0.5.
struct tlConfidence {
    float leftHand;
    float rightHand;
    float head;
};

// The reply of version 2's procedures 4 and 6. On the wire (XDR, big-endian,
// 4 bytes an item, no padding or counts), 100 bytes:
//   bytes  0 .. 87   the tlPerson exactly as version 1 sends it:
//                    frameNumber, timestampSec, timestampUsec (int),
//                    personExists (int), then leftHand, rightHand, head, each
//                    valid (int), u, v, suu, svv, suv (IEEE single floats)
//   bytes 88 .. 99   confidence.leftHand, confidence.rightHand,
//                    confidence.head (IEEE single floats)
struct tlPersonV2 {
    tlPerson person;
    tlConfidence confidence;
};

struct tlQuickPoints {
    float pts[12];
};

static_assert(sizeof(tlImagePoint) == 24, "tlImagePoint must stay 24 bytes");
static_assert(sizeof(tlPerson) == 88, "tlPerson must stay 88 bytes");
static_assert(sizeof(tlQuickPoints) == 48, "tlQuickPoints must stay 48 bytes");
static_assert(sizeof(tlPersonV2) == 100, "tlPersonV2 is 100 bytes");
