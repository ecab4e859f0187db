#pragma once
// Loopback helpers for the live page's tests and benchmarks: a free TCP port
// to give a server, a raw connection that asks for the event stream, one
// request answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tl {

inline sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port of 127.0.0.1 that was free a moment ago.
inline int freeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A connection to 127.0.0.1:port that has asked for /events; -1 when it
// cannot connect. `timeoutSec` bounds each read on it.
inline int openEventStream(int port, int timeoutSec = 5) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval t = {timeoutSec, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in a = loopback(port);
    const char* ask = "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        write(fd, ask, std::strlen(ask)) != static_cast<ssize_t>(std::strlen(ask))) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request to 127.0.0.1:port, the answer read to its end; false when
// nothing came. Also a way to know a server is up and has its threads.
inline bool askOnce(int port, const char* path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval t = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in a = loopback(port);
    char ask[256];
    const int n = std::snprintf(
        ask, sizeof ask, "GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", path);
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && write(fd, ask, n) == n) {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) answered = true;
    }
    close(fd);
    return answered;
}

}  // namespace tl
