/*
 * Turns "HOST:PORT" text into a socket address for UDP. resolve() has split() check the form
 * first, so malformed text never reaches the name lookup, and it fills in the members only once
 * the lookup has succeeded.
 */
#include "tessrak/output/OscTarget.h"

#include <netdb.h>

#include <cstdlib>
#include <cstring>

int OscTarget::split(const char* text, std::string& host, std::string& port, std::string* why) {
    const std::string s = text ? text : "";
    std::string::size_type colon;
    if (!s.empty() && s[0] == '[') {
        const std::string::size_type close = s.find(']');
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':') {
            *why = "HOST:PORT with an IPv6 host in brackets, e.g. [::1]:9000";
            return 1;
        }
        // For "[::1]:9000" the bracket closes at 4, so the host is the three characters "::1" and
        // the colon is at 5.
        host = s.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = s.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            *why = "HOST:PORT, e.g. localhost:9000";
            return 1;
        }
        host = s.substr(0, colon);
        // A bare IPv6 address cannot tell its last group from the port.
        if (host.find(':') != std::string::npos) {
            *why = "HOST:PORT with an IPv6 host in brackets, e.g. [::1]:9000";
            return 1;
        }
    }
    port = s.substr(colon + 1);
    char* end = nullptr;
    const long n = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
    // The empty test must come before *end, which is null when strtol was not called. The digit
    // test refuses forms strtol would take, such as "+80"; a number too large for long comes back
    // as LONG_MAX and fails the range.
    if (host.empty() || port.empty() || *end || n < 1 || n > 65535 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        *why = "HOST:PORT with a port from 1 to 65535";
        return 1;
    }
    return 0;
}

int OscTarget::resolve(const char* hostPort, std::string* why) {
    std::string host, port;
    if (split(hostPort, host, port, why)) return 1;
    addrinfo hints{};
    // Either IP family will do; OscSender opens its socket with the family found here.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        *why = std::string("cannot resolve \"") + host + "\": " + gai_strerror(rc);
        return 1;
    }
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    freeaddrinfo(found);
    text = hostPort;
    return 0;
}
