"""The service's records as plain dataclasses, with their wire and JSON forms.

Positions are picture coordinates as the tracker publishes them: origin at
the frame centre, unit the frame width, v growing downward; the covariances
suu, svv, suv are in picture units squared. Values are single precision on
the wire; decoded floats hold exactly the single-precision value.
"""

from dataclasses import dataclass, field
import math
import struct
from typing import Optional

from .xdr import Packer, Unpacker

PART_NAMES = ("leftHand", "rightHand", "head")
"""The parts in record order, as named in the JSON form."""

_POINT_VALUES = ("u", "v", "suu", "svv", "suv")
_SINGLE = struct.Struct("f")


def single(value) -> float:
    """The value rounded to single precision, as the wire carries it; None is NaN."""
    if value is None:
        return math.nan
    return _SINGLE.unpack(_SINGLE.pack(float(value)))[0]


@dataclass
class Config:
    """What a client sends with init(): 8 bytes on the wire."""

    mode: int = 0
    light_thresh: int = 0

    def pack(self, p: Packer) -> None:
        p.int(self.mode).int(self.light_thresh)


@dataclass
class ImagePoint:
    """One body part: 24 bytes on the wire.

    `confidence` (0 .. 1) is there when the source gave it: version 2 of the
    service, or a record file written with -partial; None otherwise.
    """

    valid: bool = False
    u: float = 0.0
    v: float = 0.0
    suu: float = 0.0
    svv: float = 0.0
    suv: float = 0.0
    confidence: Optional[float] = None

    WIRE_SIZE = 24

    def pack(self, p: Packer) -> None:
        p.int(int(self.valid))
        for name in _POINT_VALUES:
            p.float(getattr(self, name))

    @classmethod
    def unpack(cls, u: Unpacker) -> "ImagePoint":
        valid = u.int() != 0
        return cls(valid, *(u.float() for _ in _POINT_VALUES))

    @classmethod
    def from_json(cls, obj: dict) -> "ImagePoint":
        confidence = single(obj["confidence"]) if "confidence" in obj else None
        return cls(bool(obj["valid"]), *(single(obj[name]) for name in _POINT_VALUES), confidence)


@dataclass
class Person:
    """One frame's result: 88 bytes on the wire.

    `person_exists` tells whether the three parts mean anything; a part's
    `valid` is false on frames without a result. `width` and `height` are
    the tracked frame's size in pixels when a record file carries it.
    """

    frame_number: int = 0
    timestamp_sec: int = 0
    timestamp_usec: int = 0
    person_exists: bool = False
    left_hand: ImagePoint = field(default_factory=ImagePoint)
    right_hand: ImagePoint = field(default_factory=ImagePoint)
    head: ImagePoint = field(default_factory=ImagePoint)
    width: Optional[int] = None
    height: Optional[int] = None
    # Record files only, not on the wire: the source's own time of the frame
    # in seconds (a video file's presentation time, the unpaced demo's frame
    # number over its rate); None when the record has none.
    source_time: Optional[float] = None

    WIRE_SIZE = 88
    WIRE_SIZE_V2 = 100

    @property
    def time(self) -> float:
        """Capture time in seconds (time of day)."""
        return self.timestamp_sec + self.timestamp_usec * 1e-6

    def parts(self) -> tuple:
        """(left hand, right hand, head), the record's order."""
        return (self.left_hand, self.right_hand, self.head)

    def pack(self, p: Packer) -> None:
        p.int(self.frame_number).int(self.timestamp_sec).int(self.timestamp_usec)
        p.int(int(self.person_exists))
        for part in self.parts():
            part.pack(p)

    @classmethod
    def unpack(cls, u: Unpacker) -> "Person":
        head = (u.int(), u.int(), u.int(), u.int() != 0)
        return cls(*head, *(ImagePoint.unpack(u) for _ in PART_NAMES))

    @classmethod
    def unpack_v2(cls, u: Unpacker) -> "Person":
        """Version 2's reply: the record, then the confidence of left hand,
        right hand and head."""
        person = cls.unpack(u)
        for part in person.parts():
            part.confidence = u.float()
        return person

    @classmethod
    def from_json(cls, obj: dict) -> "Person":
        size = [obj[name] if name in obj else None for name in ("width", "height")]
        return cls(
            int(obj["frameNumber"]),
            int(obj["timestampSec"]),
            int(obj["timestampUsec"]),
            bool(obj["personExists"]),
            *(ImagePoint.from_json(obj[name]) for name in PART_NAMES),
            *(None if n is None else int(n) for n in size),
            source_time=None if obj.get("sourceTime") is None else float(obj["sourceTime"]),
        )


@dataclass
class QuickPoints:
    """The tracker's six quick points as (u, v) pairs: 48 bytes on the wire."""

    pts: tuple = (0.0,) * 12

    WIRE_SIZE = 48

    def points(self) -> list:
        """The six points as (u, v) tuples."""
        return [(self.pts[2 * i], self.pts[2 * i + 1]) for i in range(6)]

    @classmethod
    def unpack(cls, u: Unpacker) -> "QuickPoints":
        # A fixed-length vector: no count word.
        return cls(tuple(u.float() for _ in range(12)))
