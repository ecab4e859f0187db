"""Every procedure of the real server through the Python client, over UDP and
TCP, found through the machine's rpcbind."""

import math

import pytest

from conftest import TralvikServer
from tralvik import CallRejected, Client, ImagePoint, Person, QuickPoints, ServiceNotFound
from tralvik.client import TRALVIKPROG
from tralvik.rpc import transport_for


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    # 20 frames/s: a client that polls has time to see each one.
    s = TralvikServer(tmp_path_factory.mktemp("server"), fps=20)
    yield s.wait_serving().wait_frames()
    s.stop()


@pytest.fixture(params=["udp", "tcp"])
def client(request, server):
    with Client(transport=request.param, timeout=5) as c:
        yield c


def finite_point(p: ImagePoint) -> bool:
    return all(math.isfinite(x) for x in (p.u, p.v, p.suu, p.svv, p.suv))


def test_quit_and_null_answer_and_the_server_keeps_serving(client, server):
    assert client.quit() == 1
    client.null()
    assert client.quit() == 1
    assert server.proc.poll() is None


def test_init_replies_zero(client):
    assert client.init(3, 50) == 0
    assert client.init(-1, 2**31 - 1) == 0


def test_frame_handshake_gives_a_later_frame(client):
    # The server waits ten ticks for the frame; a loaded machine may miss one
    # wait (the previous result comes back), so a few pairs are allowed.
    before = client.next_frame().frame_number
    for _ in range(5):
        assert client.frame() == 1
        after = client.frame_result()
        assert isinstance(after, Person)
        assert after.frame_number >= before
        if after.frame_number > before:
            return
    pytest.fail(f"no later frame than {before}")


def test_current_returns_a_tracked_frame(client):
    person = client.current()
    assert person.frame_number > 0
    assert person.timestamp_sec > 0
    # The demo scene always shows its person; once found, all parts are real.
    found = client.next_frame()
    assert found.person_exists
    assert all(p.valid and finite_point(p) for p in found.parts())


def test_current_follows_the_frames(client):
    first = client.current().frame_number
    assert any(client.next_frame().frame_number > first for _ in range(3))
    assert client.current().frame_number > first


def test_force_init_and_quick_points(client):
    assert client.force_init() is None
    client.next_frame()
    q = client.quick_points()
    assert isinstance(q, QuickPoints)
    assert len(q.pts) == 12 and len(q.points()) == 6
    assert all(math.isfinite(x) for x in q.pts)


@pytest.mark.parametrize("procedure", [2, 5, 9, 1000])
def test_unassigned_procedures_are_rejected(client, procedure):
    with pytest.raises(CallRejected) as e:
        client.call(procedure)
    assert e.value.status == "PROC_UNAVAIL"


def test_undecodable_arguments_are_rejected(client):
    # init takes 8 bytes; 3 cannot be decoded.
    with pytest.raises(CallRejected) as e:
        client.call(1, b"\0\0\0")
    assert e.value.status == "GARBAGE_ARGS"


@pytest.mark.parametrize(
    "program, version, status",
    [(TRALVIKPROG, 7, "PROG_MISMATCH"), (TRALVIKPROG + 0x1000, 1, "PROG_UNAVAIL")],
)
def test_calls_for_another_program_or_version_are_rejected(client, program, version, status):
    with transport_for(client.transport, client.host, client.port, 5) as link:
        with pytest.raises(CallRejected) as e:
            link.call(program, version, 0)
    assert e.value.status == status


def test_watch_yields_consecutive_frames(client):
    # A machine busy elsewhere may hold this process back past a frame; one
    # clean run of three is asked for, and every run must be in order.
    runs = []
    for _ in range(3):
        numbers = [p.frame_number for p in client.watch(count=20)]
        assert numbers == sorted(set(numbers))
        runs.append(numbers)
        if numbers == list(range(numbers[0], numbers[0] + 20)):
            return
    pytest.fail(f"no run of consecutive frames: {runs}")


def test_an_instance_nobody_serves_is_not_found(server):
    c = Client(instance=9, timeout=2)
    assert c.program == TRALVIKPROG + 9
    with pytest.raises(ServiceNotFound):
        c.quit()


@pytest.mark.parametrize("transport", ["udp", "tcp"])
def test_a_second_instance_answers_beside_the_first(server, start_server, transport):
    second = start_server(instance=4)
    with Client(transport=transport, instance=4) as c4, Client(transport=transport) as c0:
        assert c4.port != c0.port
        assert c4.quit() == 1 and c0.quit() == 1
    assert second.proc.poll() is None and server.proc.poll() is None


def test_the_service_answers_at_its_port_without_rpcbind(server):
    port = Client(transport="tcp").port
    with Client(transport="tcp", port=port, rpcbind_port=1) as c:
        assert c.quit() == 1


@pytest.mark.parametrize(
    "instance, program", [(0, 0x20000095), (3, 0x20000098), (255, 0x20000194)]
)
def test_the_instance_picks_the_program(instance, program):
    assert Client(instance=instance).program == program


@pytest.mark.parametrize("instance", [-1, 256, 1.5, "2", True])
def test_a_bad_instance_is_refused(instance):
    with pytest.raises(ValueError):
        Client(instance=instance)


@pytest.mark.parametrize("transport", ["udp", "tcp"])
def test_version_two_gives_each_part_its_confidence(server, transport):
    with Client(transport=transport, version=2) as c2, Client(transport=transport) as c1:
        for person in (c2.current(), c2.next_frame(), next(c2.watch(count=1))):
            for part in person.parts():
                assert part.confidence is not None and 0 <= part.confidence <= 1
        # The procedures without a person answer as in version 1.
        assert c2.quit() == 1
        assert all(p.confidence is None for p in c1.current().parts())


@pytest.mark.parametrize("host", ["::1", "[::1]"])
@pytest.mark.parametrize("transport", ["udp", "tcp"])
def test_an_ipv6_host_is_served(server, host, transport):
    with Client(host, transport, timeout=5) as c:
        assert c.quit() == 1
        assert c.current().frame_number >= 0


def test_a_bad_version_is_refused():
    with pytest.raises(ValueError, match="version must be 1 or 2"):
        Client(version=3)


def test_the_watch_command_prints_records_with_their_confidence(server):
    import json
    import subprocess
    import sys

    from conftest import SOURCE_DIR

    done = subprocess.run([sys.executable, "-m", "tralvik", "watch", "-C", "-n", "2"],
                          cwd=SOURCE_DIR / "python", capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    assert len(lines) == 2
    assert all("confidence" in record["head"] for record in lines)
