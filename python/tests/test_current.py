"""current() called first on a running server gives its newest tracked frame,
not the empty record from before continuous results were switched on."""

import time

import pytest

from tralvik import Client


@pytest.mark.parametrize("transport", ["udp", "tcp"])
def test_the_first_current_call_gives_a_tracked_frame(start_server, tmp_path, transport):
    record = tmp_path / "frames.jsonl"
    start_server("-record", str(record), instance=6)
    # Frames flow (the results log grows) with no client having asked yet.

    def logged():
        return record.read_bytes().count(b"\n") if record.exists() else 0

    end = time.monotonic() + 60
    while time.monotonic() < end and logged() < 30:
        time.sleep(0.05)
    before = logged()
    assert before >= 30
    with Client(transport=transport, instance=6) as c:
        p = c.current()
    assert p.frame_number >= before - 1
    assert p.timestamp_sec > 0
    assert p.person_exists and all(part.valid for part in p.parts())
