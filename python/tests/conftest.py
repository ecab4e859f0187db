"""Fixtures: the real tralvik server registered at the machine's rpcbind, and
tiny fake servers on loopback that answer with whatever a test hands them."""

import os
import pathlib
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "python"))

from tralvik import Client, RpcError  # noqa: E402
from tralvik.rpc import getport  # noqa: E402

BINARY_DIR = pathlib.Path(os.environ.get("TL_BINARY_DIR", SOURCE_DIR / "build"))
TRALVIK = BINARY_DIR / "tessrak" / "tralvik"
TLCLIENT = BINARY_DIR / "tessrak" / "tlclient"


def rpcbind_running() -> bool:
    try:
        getport("localhost", 100000, 2, "udp", timeout=2)
        return True
    except RpcError:
        return False


def need_binary(path: pathlib.Path):
    if not path.exists():
        pytest.skip(f"{path} is not built (set TL_BINARY_DIR to the build directory)")


class TralvikServer:
    """`tralvik -serve` on the demo scene paced like a camera at `fps`; stderr in a file."""

    def __init__(self, log_dir: pathlib.Path, extra=(), instance: int = 0, fps: int = 30):
        need_binary(TRALVIK)
        if not rpcbind_running():
            pytest.skip("rpcbind is not running on this machine (scripts/test starts it)")
        self.instance = instance
        self.log_path = log_dir / f"tralvik{instance}.stderr"
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            [str(TRALVIK), "-video", f"demo@{fps}", "-nodpy", "-serve", "-path",
             str(SOURCE_DIR / "data"), "-instance", str(instance), *extra],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log,
        )

    def stderr(self) -> str:
        return self.log_path.read_text(errors="replace")

    def wait_serving(self, seconds: float = 60):
        """Until procedure 0 answers over both transports (it changes nothing)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                pytest.fail(f"tralvik ended with {self.proc.returncode}:\n{self.stderr()}")
            try:
                for transport in ("udp", "tcp"):
                    with Client(transport=transport, instance=self.instance, timeout=1) as c:
                        c.null()
                return self
            except RpcError:
                time.sleep(0.05)
        pytest.fail(f"no service within {seconds} s:\n{self.stderr()}")

    def wait_frames(self, seconds: float = 60):
        """Until the frame loop hands over frames: a frame request answered
        with a frame after the first. Leaves a finished frame handshake."""
        end = time.monotonic() + seconds
        with Client(transport="tcp", instance=self.instance, timeout=5) as c:
            while time.monotonic() < end and self.proc.poll() is None:
                if c.next_frame().frame_number > 0:
                    return self
        pytest.fail(f"no frames within {seconds} s:\n{self.stderr()}")

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._log.close()


@pytest.fixture
def start_server(tmp_path):
    """Starts servers for one test and stops them after it."""
    started = []

    def start(*extra, instance=0):
        server = TralvikServer(tmp_path, extra, instance)
        started.append(server)
        return server.wait_serving()

    yield start
    for server in started:
        server.stop()


class FakeServer:
    """Answers each call on loopback with reply(xid, call bytes) -> bytes or None.

    UDP: the bytes go back as one datagram, a list of them as several (None:
    no answer). TCP: they are
    written as they are, record marks included, and the connection is closed
    after them (None: it stays open, silent). A function instead of bytes is
    called for more bytes (a datagram) again and again for ten seconds: a
    server that never stops sending.
    """

    def __init__(self, transport: str, reply):
        self.transport = transport
        self.reply = reply
        kind = socket.SOCK_DGRAM if transport == "udp" else socket.SOCK_STREAM
        self.sock = socket.socket(socket.AF_INET, kind)
        self.sock.bind(("127.0.0.1", 0))
        if transport == "tcp":
            self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.sock.settimeout(0.2)
        self._stop = threading.Event()
        self._held = []
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                if self.transport == "udp":
                    data, peer = self.sock.recvfrom(65536)
                    answer = self.reply(struct.unpack(">I", data[:4])[0], data)
                    if callable(answer):
                        self._stream(lambda b: self.sock.sendto(b, peer), answer)
                        continue
                    for datagram in [answer] if isinstance(answer, bytes) else answer or []:
                        self.sock.sendto(datagram, peer)
                else:
                    conn, _ = self.sock.accept()
                    conn.settimeout(5)
                    data = conn.recv(65536)
                    answer = self.reply(struct.unpack(">I", data[4:8])[0], data[4:])
                    if answer is None:
                        self._held.append(conn)
                        continue
                    if callable(answer):
                        self._stream(lambda b: conn.sendall(b), answer)
                    else:
                        conn.sendall(answer)
                    conn.close()
            except (socket.timeout, OSError):
                continue

    def _stream(self, send, more, seconds=10):
        """Sends more() again and again for a while, or until the client goes."""
        end = time.monotonic() + seconds
        while not self._stop.is_set() and time.monotonic() < end:
            send(more())

    def close(self):
        self._stop.set()
        self._thread.join()
        self.sock.close()
        for conn in self._held:
            conn.close()


@pytest.fixture
def fake_server():
    made = []

    def make(transport, reply):
        server = FakeServer(transport, reply)
        made.append(server)
        return server

    yield make
    for server in made:
        server.close()
