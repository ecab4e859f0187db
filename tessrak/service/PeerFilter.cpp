/*
 * Turns a comma-separated list into address prefixes and tests callers against them. parse()
 * splits the text and parseWord() appends one or more Net entries per word; allows() then takes
 * the family and raw address bytes out of the socket address and asks matches() about each entry
 * until one fits. Addresses stay in network byte order throughout, so prefixes compare byte by
 * byte from the front. A filter without entries admits nobody.
 */
#include "tessrak/service/PeerFilter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool PeerFilter::parseWord(const std::string& word, std::vector<Net>& out, std::string* why) {
    if (word == "loopback" || word == "local") {
        Net v4 = {AF_INET, {127}, 8};
        Net v6 = {AF_INET6, {}, 128};
        // With the other fifteen bytes zero this is ::1, matched in full by the 128 bits.
        v6.addr[15] = 1;
        out.push_back(v4);
        out.push_back(v6);
        if (word == "loopback") return true;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            *why = std::string("cannot list this machine's addresses: ") + std::strerror(errno);
            return false;
        }
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // getifaddrs may list an interface without an address, so the pointer is tested before
            // the family is read.
            if (!i->ifa_addr) continue;
            Net n = {i->ifa_addr->sa_family, {}, 0};
            if (n.family == AF_INET) {
                std::memcpy(n.addr, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
                n.bits = 32;
            } else if (n.family == AF_INET6) {
                std::memcpy(n.addr, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
                n.bits = 128;
            } else {
                continue;
            }
            out.push_back(n);
        }
        freeifaddrs(list);
        return true;
    }
    const std::size_t slash = word.find('/');
    const std::string address = word.substr(0, slash);
    Net n = {};
    int maxBits;
    if (inet_pton(AF_INET, address.c_str(), n.addr) == 1) {
        n.family = AF_INET;
        maxBits = 32;
    } else if (inet_pton(AF_INET6, address.c_str(), n.addr) == 1) {
        n.family = AF_INET6;
        maxBits = 128;
    } else {
        *why = "not an IPv4 or IPv6 address, \"loopback\" or \"local\"";
        return false;
    }
    // An address without a slash matches in full, as if /32 or /128 were written.
    n.bits = maxBits;
    if (slash != std::string::npos) {
        const std::string bits = word.substr(slash + 1);
        char* end = nullptr;
        // strtol would accept leading blanks and a sign, so the first character must be a digit.
        // Text after the number fails the *end test, and a number too large for long comes back as
        // LONG_MAX, which exceeds maxBits.
        long b = bits.empty() || bits[0] < '0' || bits[0] > '9'
                     ? -1
                     : std::strtol(bits.c_str(), &end, 10);
        if (b < 0 || b > maxBits || (end && *end)) {
            *why = "prefix length must be 0 to " + std::to_string(maxBits);
            return false;
        }
        n.bits = static_cast<int>(b);
    }
    out.push_back(n);
    return true;
}

int PeerFilter::parse(const char* list, std::string* why) {
    std::vector<Net> nets;
    std::string text = list ? list : "";
    std::size_t start = 0;
    // Runs at least once, so an empty list is one empty word, which parseWord() rejects; so is the
    // word after a trailing comma.
    do {
        const std::size_t comma = text.find(',', start);
        const std::string word =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::string reason;
        if (!parseWord(word, nets, &reason)) {
            *why = "\"" + word + "\": " + reason;
            return 1;
        }
        start = comma == std::string::npos ? std::string::npos : comma + 1;
    } while (start != std::string::npos);
    // Swapped in only after every word has parsed, which leaves the old entries in force on an
    // error.
    nets_.swap(nets);
    return 0;
}

bool PeerFilter::matches(const Net& net, int family, const uint8_t* addr) {
    if (net.family != family) return false;
    const int whole = net.bits / 8;
    if (std::memcmp(net.addr, addr, static_cast<std::size_t>(whole)) != 0) return false;
    const int rest = net.bits % 8;
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (net.addr[whole] & mask) == (addr[whole] & mask);
}

bool PeerFilter::allows(const sockaddr* peer, socklen_t length) const {
    if (!peer) return false;
    int family = peer->sa_family;
    const uint8_t* addr;
    if (family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        addr =
            reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(peer)->sin_addr);
    } else if (family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr;
        addr = a6.s6_addr;
        // The last four of the sixteen bytes hold the IPv4 address, so skipping twelve lets IPv4
        // entries match it.
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            family = AF_INET;
            addr += 12;
        }
    } else {
        return false;
    }
    for (const Net& n : nets_)
        if (matches(n, family, addr)) return true;
    return false;
}
