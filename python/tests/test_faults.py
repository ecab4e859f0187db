"""Replies that are not what was asked for, servers that are gone or silent:
each ends the call with its documented exception, never a wrong result."""

import signal
import socket
import struct
import time

import pytest

from tralvik import (
    CallTimeout,
    Client,
    ProtocolError,
    RpcError,
    ServiceNotFound,
    ServiceUnreachable,
)
from tralvik.rpc import getport


def accepted(xid: int, results: bytes = b"") -> bytes:
    """A successful reply header for `xid` (null verifier) and the results."""
    return struct.pack(">IIIIII", xid, 1, 0, 0, 0, 0) + results


def record(message: bytes) -> bytes:
    return struct.pack(">I", 0x80000000 | len(message)) + message


# What a server sends back, for a current() call, as a function of the xid.
TRUNCATED_REPLIES = {
    "header only": lambda xid: accepted(xid),
    "40 of 88 bytes": lambda xid: accepted(xid, b"\0" * 40),
    "87 of 88 bytes": lambda xid: accepted(xid, b"\0" * 87),
    "cut in the header": lambda xid: accepted(xid)[:14],
    "three bytes": lambda xid: b"\x01\x02\x03",
    "a call, not a reply": lambda xid: struct.pack(">II", xid, 0) + b"\0" * 40,
    "unknown reply status": lambda xid: struct.pack(">III", xid, 1, 7) + b"\0" * 88,
    "verifier longer than the reply": lambda xid: struct.pack(">IIIII", xid, 1, 0, 0, 400),
    "88 bytes and more": lambda xid: accepted(xid, b"\0" * 92),
}


@pytest.mark.parametrize("transport", ["udp", "tcp"])
@pytest.mark.parametrize("name", TRUNCATED_REPLIES)
def test_a_malformed_reply_is_a_protocol_error(fake_server, transport, name):
    make = TRUNCATED_REPLIES[name]
    wrap = record if transport == "tcp" else (lambda m: m)
    server = fake_server(transport, lambda xid, call: wrap(make(xid)))
    with Client(transport=transport, port=server.port, timeout=2) as c:
        with pytest.raises(ProtocolError):
            c.current()


def test_a_whole_reply_decodes(fake_server):
    # The control for the table above: the same server with all 88 bytes.
    body = struct.pack(">iiii", -1, 2, 3, 1) + struct.pack(">i5f", 1, 0.5, -0.25, 1, 2, 3) * 3
    for transport in ("udp", "tcp"):
        wrap = record if transport == "tcp" else (lambda m: m)
        server = fake_server(transport, lambda xid, call: wrap(accepted(xid, body)))
        with Client(transport=transport, port=server.port, timeout=2) as c:
            p = c.current()
        assert (p.frame_number, p.timestamp_sec, p.timestamp_usec) == (-1, 2, 3)
        assert p.head.valid and (p.head.u, p.head.v, p.head.suv) == (0.5, -0.25, 3.0)


@pytest.mark.parametrize(
    "name, answer",
    [
        ("closed in the middle of a record", lambda xid: record(accepted(xid, b"\0" * 88))[:40]),
        ("a fragment mark of 1 GiB", lambda xid: struct.pack(">I", 0x80000000 | 1 << 30)),
        ("a mark and nothing after it", lambda xid: struct.pack(">I", 0x80000000 | 100)),
    ],
)
def test_a_broken_tcp_record_is_a_protocol_error(fake_server, name, answer):
    server = fake_server("tcp", lambda xid, call: answer(xid))
    with Client(transport="tcp", port=server.port, timeout=2) as c:
        with pytest.raises(ProtocolError):
            c.current()


def test_a_reply_in_several_fragments_is_joined(fake_server):
    def answer(xid, call):
        message = accepted(xid, struct.pack(">i", 1))
        return struct.pack(">I", 10) + message[:10] + record(message[10:])

    server = fake_server("tcp", answer)
    with Client(transport="tcp", port=server.port, timeout=2) as c:
        assert c.quit() == 1


def test_replies_to_other_calls_are_passed_over(fake_server):
    # A late reply to an earlier call arrives ahead of the one asked for.
    def answer(xid, call):
        return [accepted(xid ^ 1, struct.pack(">i", 7)), accepted(xid, struct.pack(">i", 1))]

    server = fake_server("udp", answer)
    with Client(transport="udp", port=server.port, timeout=2) as c:
        assert c.quit() == 1


# Servers that keep sending and never answer the call: (transport, what
# they send again and again, given the call's xid).
ENDLESS_SENDERS = {
    "tcp empty non-last fragments": ("tcp", lambda xid: struct.pack(">I", 0) * 64),
    "tcp replies to other calls": ("tcp", lambda xid: record(accepted(xid ^ 1, b"\0" * 4)) * 8),
    "udp replies to other calls": ("udp", lambda xid: accepted(xid ^ 1, b"\0" * 4)),
}


@pytest.mark.parametrize("name", ENDLESS_SENDERS)
def test_a_server_that_keeps_sending_cannot_hold_a_call_past_its_time_out(fake_server, name):
    transport, more = ENDLESS_SENDERS[name]
    server = fake_server(transport, lambda xid, call: (lambda: more(xid)))
    with Client(transport=transport, port=server.port, timeout=0.5) as c:
        started = time.monotonic()
        with pytest.raises(CallTimeout):
            c.quit()
        assert time.monotonic() - started < 3


@pytest.mark.parametrize("transport", ["udp", "tcp"])
def test_a_silent_server_times_out_after_the_time_out_set(fake_server, transport):
    server = fake_server(transport, lambda xid, call: None)
    with Client(transport=transport, port=server.port, timeout=30) as c:
        c.timeout = 0.3
        started = time.monotonic()
        with pytest.raises(CallTimeout):
            c.quit()
        # Well under the 30 s first given: the new time-out is the one used.
        assert time.monotonic() - started < 10
    assert issubclass(CallTimeout, TimeoutError)


@pytest.mark.parametrize("transport", ["udp", "tcp"])
def test_a_dead_server_is_unreachable(start_server, transport):
    # An instance of its own, so that no other server on this machine answers.
    server = start_server(instance=5)
    with Client(transport=transport, instance=5, timeout=2) as c:
        assert c.quit() == 1
        server.stop(signal.SIGKILL)
        with pytest.raises(ServiceUnreachable):
            c.quit()
    # A new client finds no service, or only the stale entry of the dead one.
    with pytest.raises((ServiceNotFound, ServiceUnreachable)):
        Client(transport=transport, instance=5, timeout=2).quit()


def free_port(kind) -> int:
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("via, kind", [("udp", socket.SOCK_DGRAM), ("tcp", socket.SOCK_STREAM)])
def test_no_rpcbind_means_no_service(via, kind):
    with pytest.raises(ServiceNotFound):
        getport("localhost", 0x20000095, 1, via, via=via, timeout=2, port=free_port(kind))


@pytest.mark.parametrize("via", ["udp", "tcp"])
def test_rpcbind_without_the_program_means_no_service(fake_server, via):
    wrap = record if via == "tcp" else (lambda m: m)
    rpcbind = fake_server(via, lambda xid, call: wrap(accepted(xid, struct.pack(">I", 0))))
    with pytest.raises(ServiceNotFound):
        Client(transport=via, rpcbind_port=rpcbind.port, timeout=2).quit()


def test_every_failure_is_an_rpc_error():
    for kind in (CallTimeout, ProtocolError, ServiceNotFound, ServiceUnreachable):
        assert issubclass(kind, RpcError)
