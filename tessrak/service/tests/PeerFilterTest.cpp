// Address lists of -allow and -allow-control: which peers each one admits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

#include "tessrak/service/PeerFilter.h"

namespace {

// Whether `list` admits a peer at `address` (IPv4 or IPv6 text).
bool admits(const char* list, const char* address) {
    PeerFilter f;
    std::string why;
    // A list that fails to parse is reported with its reason but does not stop the helper, so a
    // broken list also shows up in the admission result.
    EXPECT_EQ(f.parse(list, &why), 0) << why;
    sockaddr_in v4 = {};
    v4.sin_family = AF_INET;
    if (inet_pton(AF_INET, address, &v4.sin_addr) == 1)
        return f.allows(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    sockaddr_in6 v6 = {};
    v6.sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, address, &v6.sin6_addr), 1) << address;
    return f.allows(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
}

struct Case {
    const char* list;
    const char* peer;
    bool admitted;
};

class PeerFilterCases : public testing::TestWithParam<Case> {};

TEST_P(PeerFilterCases, Admits) {
    EXPECT_EQ(admits(GetParam().list, GetParam().peer), GetParam().admitted)
        << GetParam().list << " / " << GetParam().peer;
}

// The prefix cases sit on bit boundaries. 192.168.10.x and 192.168.11.x differ in the 24th bit, so
// /23 joins them and /24 parts them; fd00:10:0:0 and fd00:10:0:1 differ in the 64th bit, so /63
// and /64 do the same. A zero-length IPv4 prefix still does not match an IPv6 peer.
INSTANTIATE_TEST_SUITE_P(
    Lists, PeerFilterCases,
    testing::Values(
        Case{"loopback", "127.0.0.1", true}, Case{"loopback", "127.9.9.9", true},
        Case{"loopback", "::1", true}, Case{"loopback", "10.0.0.1", false},
        Case{"loopback", "::ffff:127.0.0.1", true}, Case{"local", "127.0.0.1", true},
        Case{"local", "192.0.2.7", false}, Case{"192.168.10.0/24", "192.168.10.200", true},
        Case{"192.168.10.0/24", "192.168.11.1", false},
        Case{"192.168.10.0/23", "192.168.11.1", true}, Case{"10.0.0.5", "10.0.0.5", true},
        Case{"10.0.0.5", "10.0.0.6", false}, Case{"10.0.0.0/0", "203.0.113.9", true},
        Case{"10.0.0.0/0", "2001:db8::1", false},
        Case{"192.168.10.0/24", "::ffff:192.168.10.3", true},
        Case{"fd00:10::/64", "fd00:10::abcd", true}, Case{"fd00:10::/64", "fd00:11::1", false},
        Case{"fd00:10::/63", "fd00:10:0:1::1", true}, Case{"fd00:10::/64", "fd00:10:0:1::1", false},
        Case{"loopback,10.1.0.0/16,2001:db8::/32", "2001:db8:5::1", true},
        Case{"loopback,10.1.0.0/16,2001:db8::/32", "10.1.200.3", true},
        Case{"loopback,10.1.0.0/16,2001:db8::/32", "10.2.0.1", false}));

TEST(PeerFilter, RefusesWhatIsNotAList) {
    for (const char* bad : {"", ",", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x",
                            "10.0.0.0/8x", "host.example", "10.0.0", "loopback,"}) {
        PeerFilter f;
        std::string why;
        EXPECT_EQ(f.parse(bad, &why), 1) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(PeerFilter, NoAddressIsNeverAdmitted) {
    PeerFilter f;
    std::string why;
    // This list matches IPv4 addresses in general, so the refusals below come from the missing or
    // short address and not from a failed match.
    ASSERT_EQ(f.parse("0.0.0.0/0", &why), 0);
    EXPECT_FALSE(f.allows(nullptr, 0));
    sockaddr_in v4 = {};
    v4.sin_family = AF_INET;
    // Four bytes hold the family and port but end just where sin_addr begins.
    EXPECT_FALSE(f.allows(reinterpret_cast<sockaddr*>(&v4), 4)) << "cut short";
}

}  // namespace
