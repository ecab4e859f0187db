#pragma once
// One receiver of the OSC messages: "HOST:PORT", where HOST is a name, an
// IPv4 address or an IPv6 address in brackets ("[::1]:9000").
#include <sys/socket.h>

#include <string>

struct OscTarget {
    std::string text;  // as given, for messages
    sockaddr_storage address{};
    socklen_t length = 0;

    // Splits "HOST:PORT" without resolving. 0 on success; 1 with what is
    // wrong in *why.
    static int split(const char* text, std::string& host, std::string& port, std::string* why);
    // Splits and resolves (the first UDP address the name has). 0 on
    // success; 1 with the reason in *why.
    int resolve(const char* hostPort, std::string* why);
};
