/*
 * Decides whether a call goes through by testing the caller's address against two process-wide
 * filters. admits() asks the allow list first and, for the two initialisation procedures, the
 * control list as well; a refusal is answered, counted and passed to report(), which shares one
 * rate-limited line among all refusals. set() replaces the filters without locking them against
 * admits(), so it has to finish before calls arrive.
 */
#include "tessrak/service/ServiceAccess.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdio>

#include "tessrak/service/LimitedLine.h"
#include "tessrak/service/PeerFilter.h"
#include "tessrak/service/tlTypes.h"

const char* const ServiceAccess::defaultAllow = "local";
const char* const ServiceAccess::defaultControl = "loopback";

namespace {

struct Lists {
    // If a default fails to parse, its filter stays empty and refuses everyone.
    Lists() {
        std::string why;
        allow.parse(ServiceAccess::defaultAllow, &why);
        control.parse(ServiceAccess::defaultControl, &why);
    }
    PeerFilter allow;
    PeerFilter control;
};

// Built on first use, which is also when the default list reads this machine's interface
// addresses.
Lists& lists() {
    static Lists l;
    return l;
}

std::atomic<long> refusedCalls{0};
std::atomic<long> admittedCalls{0};

// Procedure 0 changes nothing: it is the null call clients and rpcinfo ping
// a service with, so a host allowed to read may make it.
bool isControl(rpcproc_t proc) { return proc == TLINIT || proc == TLFORCEINIT; }

void report(const sockaddr* peer, rpcproc_t proc, const char* option, long count) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (peer && peer->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, text,
                  sizeof text);
    else if (peer && peer->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, text,
                  sizeof text);
    char line[256];
    std::snprintf(line, sizeof line,
                  "tralvik: refused procedure %lu from %s (not in %s); %ld refused so far",
                  static_cast<unsigned long>(proc), text, option, count);
    static LimitedLine limited;
    limited.write(line);
}

}  // namespace

int ServiceAccess::set(const char* allow, const char* control, std::string* why) {
    Lists& l = lists();
    // Both lists are parsed into copies and stored together, so an error in the second leaves the
    // first unchanged too.
    PeerFilter a = l.allow, c = l.control;
    if (allow && a.parse(allow, why)) return 1;
    if (control && c.parse(control, why)) return 1;
    l.allow = a;
    l.control = c;
    return 0;
}

bool ServiceAccess::admits(const svc_req* rq, SVCXPRT* xprt) {
    const netbuf* caller = svc_getrpccaller(xprt);
    const sockaddr* peer =
        caller && caller->len ? static_cast<const sockaddr*>(caller->buf) : nullptr;
    const socklen_t length = peer ? caller->len : 0;
    const Lists& l = lists();
    const char* option = nullptr;
    // A control call must pass both lists: a host named only in the control list is refused here,
    // with -allow as the reason.
    if (!l.allow.allows(peer, length))
        option = "-allow";
    else if (isControl(rq->rq_proc) && !l.control.allows(peer, length))
        option = "-allow-control";
    if (!option) {
        admittedCalls.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    svcerr_weakauth(xprt);
    // The increment yields this refusal's own number, even if several threads refuse at once.
    report(peer, rq->rq_proc, option, ++refusedCalls);
    return false;
}

long ServiceAccess::refused() { return refusedCalls; }

long ServiceAccess::admitted() { return admittedCalls.load(std::memory_order_relaxed); }
