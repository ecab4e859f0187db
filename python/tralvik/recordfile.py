"""Results logs written by `tralvik -record FILE`: one JSON object per line,
the published record in picture coordinates, non-finite numbers as null;
with -partial each part's confidence, and the frame's width and height.

Records read back write out byte for byte as the server wrote them. A line
that is not a record is reported and skipped, as tl3d does.
"""

import json
import math
import os
import sys
from typing import Iterable, Iterator, List, Optional, TextIO, Union

import numpy as np

from .records import PART_NAMES, Person

PathLike = Union[str, os.PathLike]

POINT_DTYPE = np.dtype(
    [("valid", "?"), ("u", "f4"), ("v", "f4"), ("suu", "f4"), ("svv", "f4"), ("suv", "f4")]
)
RECORD_DTYPE = np.dtype(
    [
        ("frameNumber", "i4"),
        ("timestampSec", "i4"),
        ("timestampUsec", "i4"),
        ("personExists", "?"),
    ]
    + [(name, POINT_DTYPE) for name in PART_NAMES]
)
"""One record per row, the JSON names as fields: a["head"]["u"] is the head's u column."""

CONFIDENCE_POINT_DTYPE = np.dtype(
    [("valid", "?"), ("confidence", "f4")] + [(n, "f4") for n in ("u", "v", "suu", "svv", "suv")]
)


def record_dtype(confidence: bool = False, size: bool = False) -> np.dtype:
    """RECORD_DTYPE, with each part's "confidence" and the frame's "width" and
    "height" fields where the records carry them."""
    point = CONFIDENCE_POINT_DTYPE if confidence else POINT_DTYPE
    fields = RECORD_DTYPE.descr[:4] + [(name, point) for name in PART_NAMES]
    if size:
        fields += [("width", "i4"), ("height", "i4")]
    return np.dtype(fields)


class RecordFileError(ValueError):
    """A file that is not a record file, or a line of one that is not a record;
    says which file and line, and why. A file that is missing or may not be
    read raises the system's OSError as usual."""


def _text(path: PathLike, number: int, raw: bytes) -> str:
    if b"\0" in raw:
        column = raw.index(0) + 1
        raise RecordFileError(f"{path}:{number}: not a record: a NUL byte at column {column}")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise RecordFileError(
            f"{path}:{number}: not a record: binary data, not text "
            f"(byte {raw[e.start]:#04x} at column {e.start + 1})"
        ) from None


def iter_records(
    path: PathLike, strict: bool = False, report: Optional[TextIO] = None
) -> Iterator[Person]:
    """Yields the records of a file in order; blank lines are skipped.

    A line that is not a record is reported on `report` (standard error by
    default) as "FILE, line N: why, skipped" and left out; with `strict` it
    raises RecordFileError instead. A file that is not text (NUL bytes, binary
    data) or a directory is no record file at all: RecordFileError either way.
    """
    try:
        f = open(path, "rb")
    except IsADirectoryError:
        raise RecordFileError(f"{path}: not a record file: a directory") from None
    with f:
        for number, raw in enumerate(f, 1):
            line = _text(path, number, raw)
            if not line.strip():
                continue
            try:
                yield Person.from_json(json.loads(line))
            except (ValueError, KeyError, TypeError, OverflowError) as e:
                detail = f"missing field {e}" if isinstance(e, KeyError) else str(e)
                if strict:
                    raise RecordFileError(f"{path}:{number}: not a record: {detail}") from None
                print(f"{path}, line {number}: not a record ({detail}), skipped",
                      file=report or sys.stderr)


def read_records(path: PathLike, strict: bool = False) -> List[Person]:
    return list(iter_records(path, strict))


def _number(value: float) -> str:
    # Nine significant digits, as the server writes them: the single-precision
    # value comes back exactly.
    return "%.9g" % value if math.isfinite(value) else "null"


def format_record(person: Person) -> str:
    """The line the server writes for this record, newline included."""
    out = [
        '{"frameNumber":%d,"timestampSec":%d,"timestampUsec":%d,"personExists":%d'
        % (person.frame_number, person.timestamp_sec, person.timestamp_usec, person.person_exists)
    ]
    for name, part in zip(PART_NAMES, person.parts()):
        confidence = "" if part.confidence is None else ',"confidence":' + _number(part.confidence)
        out.append(
            ',"%s":{"valid":%d%s,"u":%s,"v":%s,"suu":%s,"svv":%s,"suv":%s}'
            % (
                name,
                part.valid,
                confidence,
                *(_number(x) for x in (part.u, part.v, part.suu, part.svv, part.suv)),
            )
        )
    if person.width is not None and person.height is not None:
        out.append(',"width":%d,"height":%d' % (person.width, person.height))
    if person.source_time is not None:
        out.append(',"sourceTime":%.6f' % person.source_time)
    out.append("}\n")
    return "".join(out)


def write_records(path: PathLike, records: Iterable[Person]) -> None:
    with open(path, "w", encoding="utf-8") as f:
        for person in records:
            f.write(format_record(person))


def to_array(records: Iterable[Person]) -> np.ndarray:
    """The records as one structured array of record_dtype(): with the
    confidence and frame size fields when any record has them. A part's
    position and spread are NaN where it is not valid, so that they drop out
    of means and plots."""
    records = list(records)
    confidence = any(q.confidence is not None for p in records for q in p.parts())
    size = any(p.width is not None for p in records)
    nan = math.nan

    def part(q):
        numbers = (q.u, q.v, q.suu, q.svv, q.suv) if q.valid else (nan,) * 5
        if confidence:
            return (q.valid, nan if q.confidence is None else q.confidence, *numbers)
        return (q.valid, *numbers)

    def row(p):
        fields = (p.frame_number, p.timestamp_sec, p.timestamp_usec, p.person_exists,
                  *(part(q) for q in p.parts()))
        if size:
            fields += (p.width or 0, p.height or 0)
        return fields

    return np.array([row(p) for p in records], dtype=record_dtype(confidence, size))


def read_array(path: PathLike, strict: bool = False) -> np.ndarray:
    """A record file as one structured array (see to_array)."""
    return to_array(iter_records(path, strict))


def times(array: np.ndarray) -> np.ndarray:
    """Capture times in seconds from the first record's."""
    t = array["timestampSec"].astype(np.float64) + array["timestampUsec"] * 1e-6
    return t - t[0] if len(t) else t
