"""Results logs written by `tralvik -record FILE`: one JSON object per line,
the published record in picture coordinates, non-finite numbers as null.

Records read back write out byte for byte as the server wrote them.
"""

import json
import math
import os
from typing import Iterable, Iterator, List, Union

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


class RecordFileError(ValueError):
    """A line of a record file that is not a record; says which line and why."""


def iter_records(path: PathLike) -> Iterator[Person]:
    """Yields the records of a file in order; blank lines are skipped."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                yield Person.from_json(json.loads(line))
            except (ValueError, KeyError, TypeError, OverflowError) as e:
                detail = f"missing field {e}" if isinstance(e, KeyError) else str(e)
                raise RecordFileError(f"{path}:{number}: not a record: {detail}") from None


def read_records(path: PathLike) -> List[Person]:
    return list(iter_records(path))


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
        out.append(
            ',"%s":{"valid":%d,"u":%s,"v":%s,"suu":%s,"svv":%s,"suv":%s}'
            % (
                name,
                part.valid,
                *(_number(x) for x in (part.u, part.v, part.suu, part.svv, part.suv)),
            )
        )
    if person.source_time is not None:
        out.append(',"sourceTime":%.6f' % person.source_time)
    out.append("}\n")
    return "".join(out)


def write_records(path: PathLike, records: Iterable[Person]) -> None:
    with open(path, "w", encoding="utf-8") as f:
        for person in records:
            f.write(format_record(person))


def to_array(records: Iterable[Person]) -> np.ndarray:
    """The records as one structured array of RECORD_DTYPE."""
    rows = [
        (
            p.frame_number,
            p.timestamp_sec,
            p.timestamp_usec,
            p.person_exists,
            *((q.valid, q.u, q.v, q.suu, q.svv, q.suv) for q in p.parts()),
        )
        for p in records
    ]
    return np.array(rows, dtype=RECORD_DTYPE)


def read_array(path: PathLike) -> np.ndarray:
    """A record file as one structured array of RECORD_DTYPE."""
    return to_array(iter_records(path))


def times(array: np.ndarray) -> np.ndarray:
    """Capture times in seconds from the first record's."""
    t = array["timestampSec"].astype(np.float64) + array["timestampUsec"] * 1e-6
    return t - t[0] if len(t) else t
