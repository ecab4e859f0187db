"""Record files of the real server read back as records and arrays."""

import math
import subprocess

import numpy as np
import pytest

from conftest import SOURCE_DIR, TRALVIK, need_binary
from tralvik import (
    ImagePoint,
    Person,
    RecordFileError,
    read_array,
    read_records,
    record_dtype,
    to_array,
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
    # The server's lines carry the frame size, not the confidence (no -partial).
    assert a.dtype == record_dtype(size=True) and len(a) == 120
    assert set(a["width"]) == {320} and set(a["height"]) == {240}
    assert list(a["frameNumber"]) == [p.frame_number for p in records]
    for name, attr in (("leftHand", "left_hand"), ("rightHand", "right_hand"), ("head", "head")):
        valid = [getattr(p, attr).valid for p in records]
        assert list(a[name]["valid"]) == valid
        for field in ("u", "v", "suu", "svv", "suv"):
            column = a[name][field]
            # An invalid part's numbers are NaN: they stay out of a mean.
            expected = np.array(
                [getattr(getattr(p, attr), field) if ok else math.nan
                 for p, ok in zip(records, valid)], "f4")
            np.testing.assert_array_equal(column, expected)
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


BAD_LINES = [
    ("{}\n", "missing field"),
    ('{"frameNumber":1\n', "not a record"),
    ("[1, 2]\n", "not a record"),
    ('{"frameNumber":"x","timestampSec":0,"timestampUsec":0,"personExists":0}\n',
     "not a record"),
]


@pytest.mark.parametrize("text, where", BAD_LINES)
def test_a_bad_line_is_reported_and_skipped(tmp_path, server_record, capsys, text, where):
    lines = server_record.read_text().splitlines(True)
    path = tmp_path / "bad.jsonl"
    path.write_text(lines[0] + "\n" + text + lines[1])
    records = read_records(path)
    assert [p.frame_number for p in records] == [0, 1]
    err = capsys.readouterr().err
    assert err.startswith(f"{path}, line 3: ") and err.endswith(", skipped\n"), err
    assert where in err
    assert len(read_array(path)) == 2


@pytest.mark.parametrize("text, where", BAD_LINES)
def test_a_bad_line_in_strict_mode_names_its_file_and_line(tmp_path, server_record, text, where):
    path = tmp_path / "bad.jsonl"
    path.write_text(server_record.read_text().splitlines(True)[0] + "\n" + text)
    with pytest.raises(RecordFileError, match=f"bad.jsonl:3: .*{where}"):
        read_records(path, strict=True)


def test_confidence_and_frame_size_are_read_written_and_arrayed(tmp_path):
    line = ('{"frameNumber":3,"timestampSec":1,"timestampUsec":2,"personExists":1,'
            '"leftHand":{"valid":1,"confidence":0.75,"u":0.25,"v":0,"suu":0,"svv":0,"suv":0},'
            '"rightHand":{"valid":0,"confidence":0.0500000007,"u":0,"v":0,"suu":0,"svv":0,'
            '"suv":0},'
            '"head":{"valid":1,"confidence":1,"u":0,"v":-0.125,"suu":0,"svv":0,"suv":0},'
            '"width":640,"height":480}\n')
    path = tmp_path / "partial.jsonl"
    path.write_text(line)
    [p] = read_records(path)
    assert (p.left_hand.confidence, p.head.confidence) == (0.75, 1.0)
    assert (p.width, p.height) == (640, 480)
    assert format_record(p) == line
    a = read_array(path)
    assert a.dtype == record_dtype(confidence=True, size=True)
    assert a["leftHand"]["confidence"][0] == 0.75
    assert np.isnan(a["rightHand"]["u"][0]) and a["rightHand"]["confidence"][0] > 0
    assert (a["width"][0], a["height"][0]) == (640, 480)
    # Records without either read as before.
    assert to_array([Person()]).dtype == record_dtype()
    mixed = to_array([Person(), Person(head=ImagePoint(True, confidence=0.5))])
    assert np.isnan(mixed["head"]["confidence"][0]) and mixed["head"]["confidence"][1] == 0.5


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
