"""The tracking service's client: one method per procedure, plain dataclasses back."""

import time
from typing import Iterator, Optional

from . import rpc
from .records import Config, Person, QuickPoints
from .xdr import Packer, Unpacker

TRALVIKPROG = 0x20000095
TRALVIKVERS = 1
TRALVIKVERS2 = 2
MAX_INSTANCE = 255

# Procedure numbers; 2 and 5 are unassigned, and 0 (quit) doubles as the
# null call: it replies 1 and changes nothing.
TLQUIT = 0
TLINIT = 1
TLFRAME = 3
TLGET_FRAME_RESULT = 4
TLGET_CURRENT = 6
TLFORCEINIT = 7
TLGETQUICKPOINTS = 8


def program_number(instance: int = 0) -> int:
    """The program of server instance `instance` (`tralvik -instance K`; 0: the default)."""
    if type(instance) is not int or not 0 <= instance <= MAX_INSTANCE:
        raise ValueError(f"instance must be 0 .. {MAX_INSTANCE}, not {instance!r}")
    return TRALVIKPROG + instance


class Client:
    """Calls a running tralvik server.

    The service is looked up through rpcbind on `host` at the first call
    unless `port` is given. `timeout` (seconds, settable at any time) bounds
    each call, the rpcbind look-up included. Failures raise the exceptions of
    tralvik.errors. Not for use from several threads at once.

    With `version=2` the results of frame_result(), next_frame(), current()
    and watch() carry each part's confidence (ImagePoint.confidence); the
    other procedures answer as in version 1. `host` may be a name, an IPv4
    address or an IPv6 address ("::1", brackets allowed: "[::1]").
    """

    def __init__(
        self,
        host: str = "localhost",
        transport: str = "udp",
        *,
        instance: int = 0,
        timeout: float = 5.0,
        port: Optional[int] = None,
        rpcbind_port: int = rpc.PMAP_PORT,
        version: int = TRALVIKVERS,
    ):
        if transport not in rpc.TRANSPORTS:
            raise ValueError(f"transport must be udp or tcp, not {transport!r}")
        if version not in (TRALVIKVERS, TRALVIKVERS2):
            raise ValueError(f"version must be 1 or 2, not {version!r}")
        if host.startswith("[") and host.endswith("]"):
            host = host[1:-1]
        self.host = host
        self.version = version
        self.transport = transport
        self.program = program_number(instance)
        self._link = None
        self.timeout = timeout
        self._port = port
        self._rpcbind_port = rpcbind_port

    @property
    def timeout(self) -> float:
        return self._timeout

    @timeout.setter
    def timeout(self, seconds: float) -> None:
        if not seconds > 0:
            raise ValueError(f"timeout must be a positive number of seconds, not {seconds!r}")
        self._timeout = float(seconds)
        if self._link is not None:
            self._link.timeout = self._timeout

    @property
    def port(self) -> int:
        """The service's port, asked of rpcbind the first time."""
        if self._port is None:
            self._port = rpc.getport(
                self.host,
                self.program,
                self.version,
                self.transport,
                via=self.transport,
                timeout=self._timeout,
                port=self._rpcbind_port,
            )
        return self._port

    def call(self, procedure: int, args: bytes = b"") -> Unpacker:
        """One raw call: the results of a successful reply, to be decoded."""
        if self._link is None:
            self._link = rpc.transport_for(self.transport, self.host, self.port, self._timeout)
        return self._link.call(self.program, self.version, procedure, args)

    def close(self) -> None:
        if self._link is not None:
            self._link.close()
            self._link = None

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _int(self, procedure: int, args: bytes = b"") -> int:
        results = self.call(procedure, args)
        value = results.int()
        results.done()
        return value

    def _person(self, procedure: int) -> Person:
        results = self.call(procedure)
        person = Person.unpack_v2(results) if self.version == TRALVIKVERS2 else Person.unpack(results)
        results.done()
        return person

    # Procedures.

    def null(self) -> None:
        """Checks that the service answers (procedure 0, which changes nothing)."""
        self.quit()

    def quit(self) -> int:
        """Procedure 0: the server replies 1 and keeps serving."""
        return self._int(TLQUIT)

    def init(self, mode: int = 0, light_thresh: int = 0) -> int:
        """Sends a configuration; the server stores it and replies 0."""
        p = Packer()
        Config(mode, light_thresh).pack(p)
        return self._int(TLINIT, p.bytes())

    def frame(self) -> int:
        """Asks for the next frame's result (fetch it with frame_result()); replies 1."""
        return self._int(TLFRAME)

    def frame_result(self) -> Person:
        """The result asked for by frame(); the server waits about 100 ms for it
        and otherwise replies the previous result."""
        return self._person(TLGET_FRAME_RESULT)

    def next_frame(self) -> Person:
        """frame() then frame_result(): the result of the next frame."""
        self.frame()
        return self.frame_result()

    def current(self) -> Person:
        """Switches the server to storing every frame and returns the newest result."""
        return self._person(TLGET_CURRENT)

    def force_init(self) -> None:
        """Asks the tracker to find the person afresh."""
        self.call(TLFORCEINIT).done()

    def quick_points(self) -> QuickPoints:
        """The tracker's six quick points, in picture coordinates."""
        results = self.call(TLGETQUICKPOINTS)
        points = QuickPoints.unpack(results)
        results.done()
        return points

    def watch(self, count: Optional[int] = None, interval: float = 0.005) -> Iterator[Person]:
        """Yields each new frame's result once, as the tracker produces it.

        Polls current() every `interval` seconds; frames that come faster
        than that may be skipped. Ends after `count` results when given.
        """
        last = None
        given = 0
        while count is None or given < count:
            person = self.current()
            if person.frame_number != last:
                last = person.frame_number
                given += 1
                yield person
            else:
                time.sleep(interval)
