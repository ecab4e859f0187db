"""Record files of the real server read back as records and arrays."""

import math
import subprocess

import numpy as np
import pytest

from conftest import SOURCE_DIR, TRALVIK, need_binary
from tralvik import (
    RECORD_DTYPE,
    Person,
    RecordFileError,
    read_array,
    read_records,
    write_records,
)
from tralvik.recordfile import format_record, times


@pytest.fixture(scope="module")
def server_record(tmp_path_factory):
    """120 frames of the demo scene as the server logs them."""
    need_binary(TRALVIK)
    path = tmp_path_factory.mktemp("record") / "demo.jsonl"
    subprocess.run(
        [str(TRALVIK), "-video", "demo", "-nodpy", "-path", str(SOURCE_DIR / "data"),
         "-frames", "120", "-record", str(path)],
        check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
    )
    return path


def test_records_written_back_are_the_server_file_byte_for_byte(server_record, tmp_path):
    records = read_records(server_record)
    assert [p.frame_number for p in records] == list(range(120))
    copy = tmp_path / "copy.jsonl"
    write_records(copy, records)
    assert copy.read_bytes() == server_record.read_bytes()


def test_the_array_holds_the_records(server_record):
    records = read_records(server_record)
    a = read_array(server_record)
    assert a.dtype == RECORD_DTYPE and len(a) == 120
    assert list(a["frameNumber"]) == [p.frame_number for p in records]
    for name, attr in (("leftHand", "left_hand"), ("rightHand", "right_hand"), ("head", "head")):
        for field in ("u", "v", "suu", "svv", "suv"):
            column = a[name][field]
            expected = np.array([getattr(getattr(p, attr), field) for p in records], "f4")
            np.testing.assert_array_equal(column, expected)
        assert list(a[name]["valid"]) == [getattr(p, attr).valid for p in records]
    # The demo's person is found within the clip and tracked from then on.
    assert a["personExists"][-1] and a["head"]["valid"][-1]
    t = times(a)
    assert t[0] == 0 and np.all(np.diff(t) >= 0)


def test_null_numbers_read_as_nan_and_write_back_as_null(tmp_path):
    line = ('{"frameNumber":7,"timestampSec":1,"timestampUsec":2,"personExists":0,'
            '"leftHand":{"valid":0,"u":null,"v":0,"suu":0,"svv":0,"suv":0},'
            '"rightHand":{"valid":0,"u":0,"v":0,"suu":0,"svv":0,"suv":0},'
            '"head":{"valid":0,"u":0,"v":0,"suu":0,"svv":0,"suv":null}}\n')
    path = tmp_path / "nulls.jsonl"
    path.write_text(line)
    [p] = read_records(path)
    assert math.isnan(p.left_hand.u) and math.isnan(p.head.suv)
    assert format_record(p) == line


@pytest.mark.parametrize(
    "text, where",
    [
        ("{}\n", "missing field"),
        ('{"frameNumber":1\n', "not a record"),
        ("[1, 2]\n", "not a record"),
        ('{"frameNumber":"x","timestampSec":0,"timestampUsec":0,"personExists":0}\n',
         "not a record"),
    ],
)
def test_a_bad_line_names_its_file_and_line(tmp_path, server_record, text, where):
    path = tmp_path / "bad.jsonl"
    path.write_text(server_record.read_text().splitlines(True)[0] + "\n" + text)
    with pytest.raises(RecordFileError, match=f"bad.jsonl:3: .*{where}"):
        read_records(path)


@pytest.mark.parametrize(
    "content, why",
    [
        (b"\x00\x00\x00\x18ftypmp42", "bad.jsonl:1: .*NUL byte at column 1"),
        (b"\xff\xfe\xfd binary", "bad.jsonl:1: .*binary data, not text .*0xff"),
        (b"\n\xc3\x28\n", "bad.jsonl:2: .*binary data"),
    ],
)
def test_a_binary_file_is_a_record_file_error(tmp_path, content, why):
    path = tmp_path / "bad.jsonl"
    path.write_bytes(content)
    with pytest.raises(RecordFileError, match=why):
        read_records(path)


def test_a_directory_is_a_record_file_error(tmp_path):
    with pytest.raises(RecordFileError, match="not a record file: a directory"):
        read_records(tmp_path)


def test_an_empty_file_is_no_records(tmp_path):
    path = tmp_path / "empty.jsonl"
    path.write_text("")
    assert read_records(path) == []
    assert len(read_array(path)) == 0


def test_person_time_joins_seconds_and_microseconds():
    assert Person(timestamp_sec=3, timestamp_usec=250000).time == 3.25
