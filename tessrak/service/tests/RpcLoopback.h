#pragma once
// The tracking service's dispatcher served in this process over real UDP and
// TCP loopback sockets, without rpcbind: the transports are registered with
// the RPC library only, and clients are pointed at their ports. Lets tests and
// benchmarks drive the real protocol code without touching the machine-wide
// rpcbind entry of the running server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tessrak/service/TralvikServer.h"
#include "tessrak/service/tlService.h"

namespace tltest {

class LoopbackService : public TralvikServer {
  public:
    // The one service of this process, started on first use.
    static LoopbackService& instance() {
        static LoopbackService service;
        return service;
    }

    ~LoopbackService() override { stop(); }

    sockaddr_in address(bool tcp) const {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(tcp ? tcpPort.load() : udpPort.load()));
        return addr;
    }

    // A client handle for this service; null when it cannot be made.
    CLIENT* client(bool tcp, int timeoutSec = 5) const {
        sockaddr_in addr = address(tcp);
        int sock = RPC_ANYSOCK;
        CLIENT* c = tcp ? clnttcp_create(&addr, TRALVIKPROG, TRALVIKVERS, &sock, 0, 0)
                        : clntudp_create(&addr, TRALVIKPROG, TRALVIKVERS, timeval{1, 0}, &sock);
        if (c) {
            timeval t = {timeoutSec, 0};
            clnt_control(c, CLSET_TIMEOUT, reinterpret_cast<char*>(&t));
        }
        return c;
    }

    std::atomic<int> udpPort{0};
    std::atomic<int> tcpPort{0};

  protected:
    // The transports of rpc_init, without rpcbind.
    int registerService() override {
        SVCXPRT* udp = nullptr;
        SVCXPRT* tcp = nullptr;
        if (tlCreateTransports(false, &udp, &tcp) != 0) return 1;
        udpPort = udp->xp_port;
        tcpPort = tcp->xp_port;
        return 0;
    }

  private:
    LoopbackService() {
        start();
        for (int i = 0; i < 500 && tcpPort == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

// Wire helpers for hand-made requests.
inline void putWord(std::vector<uint8_t>& b, uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(w >> shift));
}

inline uint32_t getWord(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A call with no credentials; `args` follow the header unchanged.
inline std::vector<uint8_t> callMessage(uint32_t xid, uint32_t proc,
                                        const std::vector<uint8_t>& args = {},
                                        uint32_t prog = TRALVIKPROG, uint32_t vers = TRALVIKVERS) {
    std::vector<uint8_t> b;
    for (uint32_t w : {xid, 0u /*CALL*/, 2u /*RPC version*/, prog, vers, proc, 0u, 0u, 0u, 0u})
        putWord(b, w);
    b.insert(b.end(), args.begin(), args.end());
    return b;
}

// An accepted reply: its accept status and the result bytes after it.
struct Reply {
    bool ok = false;  // a well-formed accepted reply arrived
    uint32_t xid = 0;
    uint32_t acceptStat = 0;
    std::vector<uint8_t> body;
};

inline Reply parseReply(const std::vector<uint8_t>& b) {
    Reply r;
    // xid, REPLY, MSG_ACCEPTED, verifier (flavor, empty body), accept status
    if (b.size() < 24 || getWord(b, 4) != 1 || getWord(b, 8) != 0 || getWord(b, 16) != 0) return r;
    r.ok = true;
    r.xid = getWord(b, 0);
    r.acceptStat = getWord(b, 20);
    r.body.assign(b.begin() + 24, b.end());
    return r;
}

// A UDP socket that sends datagrams to the service and waits for replies.
class UdpPeer {
  public:
    UdpPeer() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        timeval t = {2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~UdpPeer() { close(fd); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    void send(const std::vector<uint8_t>& datagram) {
        sockaddr_in to = LoopbackService::instance().address(false);
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }

    // Waits up to 2 s; an empty vector when nothing came.
    std::vector<uint8_t> receive() {
        std::vector<uint8_t> b(9000);
        ssize_t n = recv(fd, b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }

    Reply call(const std::vector<uint8_t>& datagram) {
        send(datagram);
        return parseReply(receive());
    }

    // Drops replies still queued from earlier sends.
    void drain() {
        std::vector<uint8_t> b(9000);
        while (recv(fd, b.data(), b.size(), MSG_DONTWAIT) > 0) {
        }
    }

    const int fd;
};

// A TCP connection to the service that speaks raw record marking.
class TcpPeer {
  public:
    TcpPeer() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in to = LoopbackService::instance().address(true);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        timeval t = {2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~TcpPeer() { close(fd); }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    bool sendAll(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // One whole message as a single last fragment.
    bool sendRecord(const std::vector<uint8_t>& message) {
        std::vector<uint8_t> b;
        putWord(b, 0x80000000u | static_cast<uint32_t>(message.size()));
        b.insert(b.end(), message.begin(), message.end());
        return sendAll(b);
    }

    // Reads one record (all its fragments); empty when the connection ended
    // or nothing came within 2 s.
    std::vector<uint8_t> receiveRecord() {
        std::vector<uint8_t> message;
        for (;;) {
            std::vector<uint8_t> mark(4);
            if (!readAll(mark)) return {};
            uint32_t word = getWord(mark, 0);
            std::vector<uint8_t> fragment(word & 0x7fffffffu);
            if (fragment.size() > 65536 || !readAll(fragment)) return {};
            message.insert(message.end(), fragment.begin(), fragment.end());
            if (word & 0x80000000u) return message;
        }
    }

    // Makes the close abortive: the service sees a reset, not an orderly end.
    void resetOnClose() {
        linger l = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }

    const int fd;
    bool connected = false;

  private:
    bool readAll(std::vector<uint8_t>& b) {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = recv(fd, b.data() + done, b.size() - done, 0);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

}  // namespace tltest
