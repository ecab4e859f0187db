#pragma once
// Which peers may call: a list of addresses and prefixes, IPv4 and IPv6.
//
// A list is words separated by commas: an address ("192.168.1.20", "::1"),
// a prefix ("192.168.1.0/24", "fd00::/8"), "loopback" (127.0.0.0/8 and ::1)
// or "local" (loopback and every address of this machine's interfaces at
// the time the list is read). IPv4 peers that reach an IPv6 socket as mapped
// addresses (::ffff:a.b.c.d) are matched as IPv4.
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

class PeerFilter {
  public:
    // Reads a list. 0 on success; 1 with the offending word and what is
    // wrong with it in *why, the filter unchanged.
    int parse(const char* list, std::string* why);
    // Whether a caller at this address may call; false for an address of
    // another family or none.
    bool allows(const sockaddr* peer, socklen_t length) const;

  private:
    struct Net {
        int family;
        uint8_t addr[16];
        int bits;
    };
    static bool parseWord(const std::string& word, std::vector<Net>& out, std::string* why);
    static bool matches(const Net& net, int family, const uint8_t* addr);

    std::vector<Net> nets_;
};
