#pragma once
// Who may call the tracking service. Every call is checked against the
// caller's address, on UDP and TCP alike: the read-only procedures against
// the allow list (by default this machine: loopback and its own addresses),
// the control procedures (configuration, re-initialisation) against the
// control list (by default loopback only); procedure 0, the null call that
// changes nothing, is read-only. A refused call gets the protocol's
// authentication error AUTH_TOOWEAK ("rejected for security reasons") and is
// counted; refusals are reported on standard error with the count, at most
// one line a second.
#include <rpc/rpc.h>

#include <string>

class ServiceAccess {
  public:
    static const char* const defaultAllow;
    static const char* const defaultControl;

    // Sets the two lists (null keeps a list's default); see PeerFilter for
    // their form. Call before the service starts. 0 on success; 1 with the
    // offending word in *why.
    static int set(const char* allow, const char* control, std::string* why);
    // Whether the caller of this request may call its procedure. A refusal
    // has already been answered, counted and reported when this returns false.
    static bool admits(const svc_req* rq, SVCXPRT* xprt);
    // Calls refused since the start.
    static long refused();
    // Calls let through since the start.
    static long admitted();
};
