"""Exceptions of the tracking-service client.

Every failure of a call is an RpcError; the subclasses say which kind, so a
caller can retry a time-out, look again for a service that is gone, and treat
a malformed reply as a fault of the peer.
"""


class RpcError(Exception):
    """A call to the service (or to rpcbind) failed."""


class ServiceNotFound(RpcError):
    """rpcbind does not answer, or has no port for the program on that transport."""


class ServiceUnreachable(RpcError, ConnectionError):
    """The service's port refused the call or closed the connection before a reply."""


class CallTimeout(RpcError, TimeoutError):
    """No reply within the client's time-out."""


class ProtocolError(RpcError):
    """A reply that is not a well-formed answer to the call: short, too long or garbled."""


class CallRejected(RpcError):
    """The server answered the call with an RPC error instead of a result.

    `status` names it: "PROG_UNAVAIL", "PROG_MISMATCH", "PROC_UNAVAIL",
    "GARBAGE_ARGS", "SYSTEM_ERR", "RPC_MISMATCH" or "AUTH_ERROR".
    """

    def __init__(self, message: str, status: str):
        super().__init__(message)
        self.status = status
