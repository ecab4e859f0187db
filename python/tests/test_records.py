"""The records' wire form: sizes, field order, byte values."""

import math
import struct

import pytest

from tralvik import Config, ImagePoint, Person, ProtocolError, QuickPoints
from tralvik.xdr import Packer, Unpacker


def packed(record) -> bytes:
    p = Packer()
    record.pack(p)
    return p.bytes()


def test_sizes_on_the_wire():
    assert len(packed(Config(3, 50))) == 8
    assert len(packed(ImagePoint())) == ImagePoint.WIRE_SIZE == 24
    assert len(packed(Person())) == Person.WIRE_SIZE == 88


def test_person_fields_in_record_order():
    p = Person(-1, 2, 3, True,
               ImagePoint(True, 1.0, 2.0, 3.0, 4.0, 5.0),
               ImagePoint(False, 6.0, 7.0, 8.0, 9.0, 10.0),
               ImagePoint(True, 11.0, 12.0, 13.0, 14.0, 15.0))
    data = packed(p)
    assert data[:4] == b"\xff\xff\xff\xff"
    assert struct.unpack(">iiii", data[:16]) == (-1, 2, 3, 1)
    # left hand, right hand, head: valid then five floats each.
    assert struct.unpack(">i5f", data[16:40]) == (1, 1.0, 2.0, 3.0, 4.0, 5.0)
    assert struct.unpack(">i5f", data[40:64]) == (0, 6.0, 7.0, 8.0, 9.0, 10.0)
    assert struct.unpack(">i5f", data[64:88]) == (1, 11.0, 12.0, 13.0, 14.0, 15.0)
    u = Unpacker(data)
    assert Person.unpack(u) == p
    u.done()


def test_config_is_mode_then_threshold():
    assert packed(Config(3, 50)) == struct.pack(">ii", 3, 50)


def test_quick_points_have_no_count_word():
    data = struct.pack(">12f", *range(12))
    u = Unpacker(data)
    q = QuickPoints.unpack(u)
    u.done()
    assert q.pts == tuple(float(i) for i in range(12))
    assert q.points()[5] == (10.0, 11.0)


def test_floats_hold_the_single_precision_value():
    data = packed(ImagePoint(True, 0.1, math.inf, math.nan, -0.0, 1e-30))
    p = ImagePoint.unpack(Unpacker(data))
    assert p.u == struct.unpack(">f", struct.pack(">f", 0.1))[0] != 0.1
    assert p.v == math.inf and math.isnan(p.suu)
    assert math.copysign(1, p.svv) == -1


@pytest.mark.parametrize("size", [0, 3, 4, 87])
def test_a_short_record_is_a_protocol_error(size):
    with pytest.raises(ProtocolError, match="short"):
        Person.unpack(Unpacker(bytes(size)))


def test_bytes_past_the_end_are_a_protocol_error():
    u = Unpacker(bytes(92))
    Person.unpack(u)
    with pytest.raises(ProtocolError):
        u.done()


def test_a_version_two_person_ends_with_the_parts_confidence():
    p = Packer()
    Person(5, 1, 2, True, ImagePoint(True, 0.5), ImagePoint(), ImagePoint(True, -0.5)).pack(p)
    p.float(0.25).float(0.0).float(1.0)
    data = p.bytes()
    assert len(data) == Person.WIRE_SIZE_V2
    u = Unpacker(data)
    person = Person.unpack_v2(u)
    u.done()
    assert person.frame_number == 5 and person.left_hand.u == 0.5
    assert [q.confidence for q in person.parts()] == [0.25, 0.0, 1.0]
