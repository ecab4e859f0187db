#pragma once
// Records of the tracking service, shared by the server and its clients.
// Every field is 32 bits wide, as on the wire; the XDR filters encode them in
// declaration order (tlPerson: 88 bytes, tlQuickPoints: 48 bytes).
#include <cstdint>

// The service: program and version, and the numbers of its procedures.
// Numbers 2 and 5 are unassigned; there is no separate null procedure.
constexpr unsigned long TRALVIKPROG = 0x20000095;
constexpr unsigned long TRALVIKVERS = 1;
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

struct tlQuickPoints {
    float pts[12];
};

static_assert(sizeof(tlImagePoint) == 24, "tlImagePoint must stay 24 bytes");
static_assert(sizeof(tlPerson) == 88, "tlPerson must stay 88 bytes");
static_assert(sizeof(tlQuickPoints) == 48, "tlQuickPoints must stay 48 bytes");
