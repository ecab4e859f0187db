"""ONC RPC version 2 calls over UDP and TCP with AUTH_NONE, and rpcbind's GETPORT.

A call is one message: xid, CALL, RPC version 2, program, version,
procedure, null credentials and verifier, then the arguments. On TCP each
message travels as one record of fragments, each behind a 4-byte mark (top
bit: last fragment; the rest: its length).
"""

import itertools
import os
import select
import socket
import struct
import time

from .errors import (
    CallRejected,
    CallTimeout,
    ProtocolError,
    RpcError,
    ServiceNotFound,
    ServiceUnreachable,
)
from .xdr import Packer, Unpacker

PMAP_PROG = 100000
PMAP_VERS = 2
PMAP_PORT = 111
PMAPPROC_GETPORT = 3
IPPROTO = {"udp": 17, "tcp": 6}

_CALL, _REPLY = 0, 1
_MSG_ACCEPTED, _MSG_DENIED = 0, 1
_ACCEPT_STATUS = {
    1: "PROG_UNAVAIL",
    2: "PROG_MISMATCH",
    3: "PROC_UNAVAIL",
    4: "GARBAGE_ARGS",
    5: "SYSTEM_ERR",
}
_REJECT_STATUS = {0: "RPC_MISMATCH", 1: "AUTH_ERROR"}
_LAST_FRAGMENT = 0x80000000
# Far above any reply of the services called here; a larger record is garbage.
_MAX_RECORD = 1 << 20
_UDP_MAX = 65536

_xids = itertools.count(int.from_bytes(os.urandom(4), "big") & 0x7FFFFFFF)


def _call_message(xid: int, prog: int, vers: int, proc: int, args: bytes) -> bytes:
    p = Packer().uint(xid).int(_CALL).uint(2).uint(prog).uint(vers).uint(proc)
    p.int(0).opaque(b"")  # credentials: AUTH_NONE
    p.int(0).opaque(b"")  # verifier: AUTH_NONE
    return p.bytes() + args


def _open_reply(data: bytes, xid: int):
    """The results of an accepted, successful reply to `xid` as an Unpacker;
    None when the message answers another call."""
    u = Unpacker(data)
    if u.uint() != xid:
        return None
    kind = u.int()
    if kind != _REPLY:
        raise ProtocolError(f"expected a reply, got message type {kind}")
    stat = u.int()
    if stat == _MSG_ACCEPTED:
        u.int()  # verifier flavour
        u.opaque()
        accept = u.int()
        if accept == 0:
            return u
        name = _ACCEPT_STATUS.get(accept)
        if name is None:
            raise ProtocolError(f"unknown accept status {accept}")
        detail = ""
        if accept == 2:
            detail = f" (versions {u.uint()} to {u.uint()})"
        raise CallRejected(f"server answered {name}{detail}", name)
    if stat == _MSG_DENIED:
        reject = u.int()
        name = _REJECT_STATUS.get(reject)
        if name is None:
            raise ProtocolError(f"unknown reject status {reject}")
        raise CallRejected(f"server denied the call: {name}", name)
    raise ProtocolError(f"unknown reply status {stat}")


def resolve(host: str, port: int):
    """(family, address) of `host`: an IPv4 address where the name has one
    (the services listen on IPv4 and IPv6 alike), else its IPv6 address."""
    try:
        found = socket.getaddrinfo(host.strip("[]"), port, type=socket.SOCK_STREAM)
    except OSError as e:
        raise ServiceNotFound(f"cannot resolve host {host!r}: {e}") from e
    found.sort(key=lambda a: a[0] != socket.AF_INET)
    return found[0][0], found[0][4]


class Transport:
    """One peer (address, port) and a way to carry calls to it."""

    def __init__(self, host: str, port: int, timeout: float):
        self.family, self.address = resolve(host, port)
        self.timeout = timeout
        self._sock = None

    def call(self, prog: int, vers: int, proc: int, args: bytes = b"") -> Unpacker:
        """Sends one call and returns its results, ready to decode."""
        xid = next(_xids) & 0xFFFFFFFF
        deadline = time.monotonic() + self.timeout
        try:
            return self._exchange(_call_message(xid, prog, vers, proc, args), xid, deadline)
        except RpcError:
            raise
        except (ConnectionRefusedError, ConnectionResetError, BrokenPipeError) as e:
            self.close()
            raise ServiceUnreachable(f"{self._where()}: {e.strerror or e}") from e
        except OSError as e:
            self.close()
            raise ServiceUnreachable(f"{self._where()}: {e}") from e

    def close(self) -> None:
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def _where(self) -> str:
        return f"{self.name} {self.address[0]}:{self.address[1]}"

    def _timed_out(self):
        return CallTimeout(f"no reply from {self._where()} within {self.timeout:g} s")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class UdpTransport(Transport):
    """Datagrams on a connected socket, so that a closed port is reported at
    once rather than after the time-out. A call is sent again every second
    until it is answered or the time-out ends."""

    name = "udp"
    retry = 1.0

    def _exchange(self, message: bytes, xid: int, deadline: float) -> Unpacker:
        if self._sock is None:
            self._sock = socket.socket(self.family, socket.SOCK_DGRAM)
            self._sock.connect(self.address)
        sock = self._sock
        while True:
            sock.send(message)
            resend = min(deadline, time.monotonic() + self.retry)
            while True:
                left = resend - time.monotonic()
                if left <= 0 or not select.select([sock], [], [], left)[0]:
                    if time.monotonic() >= deadline:
                        raise self._timed_out()
                    break
                results = _open_reply(sock.recv(_UDP_MAX), xid)
                if results is not None:
                    return results


class TcpTransport(Transport):
    """One connection, made at the first call and again after a failed one."""

    name = "tcp"

    def _exchange(self, message: bytes, xid: int, deadline: float) -> Unpacker:
        if self._sock is None:
            try:
                self._sock = socket.create_connection(
                    self.address[:2], timeout=max(deadline - time.monotonic(), 0.001)
                )
            except socket.timeout as e:
                raise self._timed_out() from e
        try:
            self._sock.settimeout(max(deadline - time.monotonic(), 0.001))
            self._sock.sendall(struct.pack(">I", _LAST_FRAGMENT | len(message)) + message)
            while True:
                results = _open_reply(self._read_record(deadline), xid)
                if results is not None:
                    return results
        except socket.timeout as e:
            # A late reply would arrive ahead of the next call's: start afresh.
            self.close()
            raise self._timed_out() from e
        except ProtocolError:
            self.close()
            raise

    def _read_record(self, deadline: float) -> bytes:
        record = bytearray()
        self._received = 0
        while True:
            mark = struct.unpack(">I", self._read(4, deadline))[0]
            size = mark & ~_LAST_FRAGMENT
            if len(record) + size > _MAX_RECORD:
                raise ProtocolError(f"reply record of more than {_MAX_RECORD} bytes")
            record += self._read(size, deadline)
            if mark & _LAST_FRAGMENT:
                return bytes(record)

    def _read(self, n: int, deadline: float) -> bytes:
        # The time left is checked before every read: a server that sends
        # empty fragments or other calls' replies without end (every read
        # finds data) must not hold the call past its time-out.
        chunks, have = [], 0
        while have < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout("time-out")
            self._sock.settimeout(left)
            chunk = self._sock.recv(n - have)
            if not chunk:
                self.close()
                if self._received == 0:
                    raise ServiceUnreachable(f"{self._where()} closed the connection")
                raise ProtocolError(
                    f"short reply: {self._where()} closed the connection "
                    f"after {self._received} bytes"
                )
            chunks.append(chunk)
            have += len(chunk)
            self._received += len(chunk)
        return b"".join(chunks)


TRANSPORTS = {"udp": UdpTransport, "tcp": TcpTransport}


def transport_for(name: str, host: str, port: int, timeout: float) -> Transport:
    try:
        cls = TRANSPORTS[name]
    except KeyError:
        raise ValueError(f"transport must be udp or tcp, not {name!r}") from None
    return cls(host, port, timeout)


def getport(
    host: str,
    prog: int,
    vers: int,
    protocol: str,
    *,
    via: str = "udp",
    timeout: float = 5.0,
    port: int = PMAP_PORT,
) -> int:
    """Asks rpcbind on `host` (portmapper version 2, over `via`) for the port
    of (prog, vers) on `protocol`. ServiceNotFound when rpcbind does not
    answer or knows no such service."""
    if protocol not in IPPROTO:
        raise ValueError(f"protocol must be udp or tcp, not {protocol!r}")
    args = Packer().uint(prog).uint(vers).uint(IPPROTO[protocol]).uint(0).bytes()
    with transport_for(via, host, port, timeout) as t:
        try:
            results = t.call(PMAP_PROG, PMAP_VERS, PMAPPROC_GETPORT, args)
        except (ServiceUnreachable, CallTimeout) as e:
            raise ServiceNotFound(f"rpcbind on {host} does not answer: {e}") from e
        found = results.uint()
        results.done()
    if found == 0:
        raise ServiceNotFound(
            f"rpcbind on {host} has no program {prog:#x} version {vers} on {protocol}"
        )
    if found > 0xFFFF:
        raise ProtocolError(f"rpcbind gave port {found}")
    return found
