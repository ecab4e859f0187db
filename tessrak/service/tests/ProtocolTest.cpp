// The records on the wire: sizes, byte order, field order, and decoding that
// stops at the first missing field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "tessrak/service/tlXdr.h"

namespace {

// Runs the filter on a memory stream of `room` bytes and returns the bytes it wrote, or an empty
// vector when the filter fails. The stream refuses to write past `room`, which is how the
// truncation test provokes failures.
std::vector<uint8_t> encode(const std::function<bool_t(XDR*)>& filter, size_t room = 256) {
    // The 0xAA fill makes a byte that the filter skipped stand out from an encoded zero.
    std::vector<uint8_t> buffer(room, 0xAA);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(buffer.data()), room, XDR_ENCODE);
    bool ok = filter(&xdrs);
    // The position has to be read while the stream still exists; it becomes the length of the
    // result.
    size_t used = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!ok) return {};
    buffer.resize(used);
    return buffer;
}

// Takes the bytes by value because the memory stream wants a mutable buffer. Bytes left over after
// the record do not count as a failure.
bool decode(const std::function<bool_t(XDR*)>& filter, std::vector<uint8_t> bytes) {
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(bytes.data()), bytes.size(), XDR_DECODE);
    bool ok = filter(&xdrs);
    xdr_destroy(&xdrs);
    return ok;
}

tlPerson samplePerson() {
    tlPerson p;
    p.frameNumber = -1;
    // Four different bytes, so a swapped byte order cannot go unnoticed.
    p.timestampSec = 0x01020304;
    p.timestampUsec = 999999;
    p.personExists = 1;
    p.leftHand = {1, 1.0f, -2.0f, 0.5f, 0.25f, -0.125f};
    p.rightHand = {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // 0.1 and 0.2 have no exact binary form, so these values also pin the rounded single-precision
    // bits, such as BD CC CC CD for -0.1.
    p.head = {1, -0.1f, 0.2f, 1e-3f, 2e-3f, 0.0f};
    return p;
}

TEST(ServiceProtocol, PersonEncodesTo88BytesFieldByField) {
    tlPerson p = samplePerson();
    std::vector<uint8_t> wire = encode([&](XDR* x) { return xdr_tlPerson(x, &p); });
    // Four header words plus three points of six words make 22 words, and 22 * 4 = 88 bytes.
    const std::vector<uint8_t> expected = {
        0xFF,
        0xFF,
        0xFF,
        0xFF,  // frameNumber -1
        0x01,
        0x02,
        0x03,
        0x04,  // timestampSec
        0x00,
        0x0F,
        0x42,
        0x3F,  // timestampUsec 999999
        0x00,
        0x00,
        0x00,
        0x01,  // personExists
        // leftHand: valid, u 1.0, v -2.0, suu 0.5, svv 0.25, suv -0.125
        0x00,
        0x00,
        0x00,
        0x01,
        0x3F,
        0x80,
        0x00,
        0x00,
        0xC0,
        0x00,
        0x00,
        0x00,
        0x3F,
        0x00,
        0x00,
        0x00,
        0x3E,
        0x80,
        0x00,
        0x00,
        0xBE,
        0x00,
        0x00,
        0x00,
        // rightHand: all zero
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        // head: valid, -0.1, 0.2, 1e-3, 2e-3, 0
        0x00,
        0x00,
        0x00,
        0x01,
        0xBD,
        0xCC,
        0xCC,
        0xCD,
        0x3E,
        0x4C,
        0xCC,
        0xCD,
        0x3A,
        0x83,
        0x12,
        0x6F,
        0x3B,
        0x03,
        0x12,
        0x6F,
        0x00,
        0x00,
        0x00,
        0x00,
    };
    ASSERT_EQ(wire.size(), 88u);
    EXPECT_EQ(wire, expected);
}

TEST(ServiceProtocol, QuickPointsEncodeTo48BytesWithoutCountWord) {
    tlQuickPoints q;
    for (int i = 0; i < 12; ++i) q.pts[i] = static_cast<float>(i + 1);
    std::vector<uint8_t> wire = encode([&](XDR* x) { return xdr_tlQuickPoints(x, &q); });
    // Twelve floats of 4 bytes make 48; an XDR array with a count in front would take 52.
    ASSERT_EQ(wire.size(), 48u);
    // 1.0f first: no element count in front of the vector.
    EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.begin() + 4),
              (std::vector<uint8_t>{0x3F, 0x80, 0x00, 0x00}));
    // 12.0f last.
    EXPECT_EQ(std::vector<uint8_t>(wire.end() - 4, wire.end()),
              (std::vector<uint8_t>{0x41, 0x40, 0x00, 0x00}));
}

TEST(ServiceProtocol, ConfigAndImagePointEncodeInDeclarationOrder) {
    // -50 in two's complement is 0xFFFFFFCE, so the case shows field order and sign handling
    // together.
    tlConfig c = {3, -50};
    EXPECT_EQ(encode([&](XDR* x) { return xdr_tlConfig(x, &c); }),
              (std::vector<uint8_t>{0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xCE}));
    tlImagePoint ip = {7, 0.5f, 0.0f, 0.0f, 0.0f, 2.0f};
    EXPECT_EQ(encode([&](XDR* x) { return xdr_tlImagePoint(x, &ip); }),
              (std::vector<uint8_t>{0, 0, 0, 7, 0x3F, 0, 0, 0, 0,    0, 0, 0,
                                    0, 0, 0, 0, 0,    0, 0, 0, 0x40, 0, 0, 0}));
}

TEST(ServiceProtocol, EveryRecordSurvivesARoundTrip) {
    tlPerson p = samplePerson(), p2 = {};
    auto wire = encode([&](XDR* x) { return xdr_tlPerson(x, &p); });
    ASSERT_TRUE(decode([&](XDR* x) { return xdr_tlPerson(x, &p2); }, wire));
    // The comparison is bitwise, so it demands the very same float bits and not merely equal
    // values.
    EXPECT_EQ(std::memcmp(&p, &p2, sizeof p), 0);

    tlQuickPoints q, q2 = {};
    // For i = 0 this gives -0.0f, which equals 0.0f under == but has its sign bit set; memcmp
    // below notices if that bit is lost.
    for (int i = 0; i < 12; ++i) q.pts[i] = -0.5f * static_cast<float>(i);
    wire = encode([&](XDR* x) { return xdr_tlQuickPoints(x, &q); });
    ASSERT_TRUE(decode([&](XDR* x) { return xdr_tlQuickPoints(x, &q2); }, wire));
    EXPECT_EQ(std::memcmp(&q, &q2, sizeof q), 0);

    // The two extremes of int32_t show that no bit is lost or sign-extended wrongly.
    tlConfig c = {INT32_MIN, INT32_MAX}, c2 = {};
    wire = encode([&](XDR* x) { return xdr_tlConfig(x, &c); });
    ASSERT_TRUE(decode([&](XDR* x) { return xdr_tlConfig(x, &c2); }, wire));
    EXPECT_EQ(c2.mode, INT32_MIN);
    EXPECT_EQ(c2.lightThresh, INT32_MAX);
}

// Each record against every shorter input and every too-small output buffer.
struct RecordCase {
    const char* name;
    size_t size;
    // Bound to its own scratch record, so one filter serves both encoding and decoding; the
    // direction comes from the XDR stream.
    std::function<bool_t(XDR*)> filter;
};

// GoogleTest picks this up to show the record's name in place of a raw byte dump.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class ServiceProtocolShort : public testing::TestWithParam<RecordCase> {};

TEST_P(ServiceProtocolShort, FailsOnEveryTruncation) {
    const RecordCase& rc = GetParam();
    std::vector<uint8_t> full(rc.size, 0x11);
    // Decoding the full length first shows that the 0x11 filling is acceptable content, so the
    // failures below can come from length alone.
    EXPECT_TRUE(decode(rc.filter, full));
    // Runs from an empty buffer to one byte short of the record. For tlConfig, lengths 4 to 7 hold
    // the first word but not the second, so success on an early field must not hide a later
    // failure.
    for (size_t n = 0; n < rc.size; ++n) {
        EXPECT_FALSE(decode(rc.filter, std::vector<uint8_t>(full.begin(), full.begin() + n)))
            << rc.name << " decoded from " << n << " bytes";
        EXPECT_TRUE(encode(rc.filter, n).empty()) << rc.name << " encoded into " << n << " bytes";
    }
}

// The scratch records live at namespace scope because the lambdas below run long after the
// parameter list was built. Their contents carry over between cases, which is harmless as the
// encoded sizes are fixed.
tlPerson scratchPerson;
tlQuickPoints scratchPoints;
tlConfig scratchConfig;
tlImagePoint scratchPoint;

INSTANTIATE_TEST_SUITE_P(
    Records, ServiceProtocolShort,
    testing::Values(
        RecordCase{"tlPerson", 88, [](XDR* x) { return xdr_tlPerson(x, &scratchPerson); }},
        RecordCase{"tlQuickPoints", 48,
                   [](XDR* x) { return xdr_tlQuickPoints(x, &scratchPoints); }},
        RecordCase{"tlConfig", 8, [](XDR* x) { return xdr_tlConfig(x, &scratchConfig); }},
        RecordCase{"tlImagePoint", 24, [](XDR* x) { return xdr_tlImagePoint(x, &scratchPoint); }}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

}  // namespace
