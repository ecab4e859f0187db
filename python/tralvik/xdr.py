"""XDR: every item 4 bytes, big-endian; floats IEEE 754 single precision."""

import struct

from .errors import ProtocolError

_INT = struct.Struct(">i")
_UINT = struct.Struct(">I")
_FLOAT = struct.Struct(">f")


class Packer:
    def __init__(self):
        self._parts = []

    def int(self, value: int) -> "Packer":
        self._parts.append(_INT.pack(value))
        return self

    def uint(self, value: int) -> "Packer":
        self._parts.append(_UINT.pack(value))
        return self

    def float(self, value: float) -> "Packer":
        self._parts.append(_FLOAT.pack(value))
        return self

    def opaque(self, data: bytes) -> "Packer":
        """Variable-length opaque: length word, the bytes, zero padding to 4."""
        self.uint(len(data))
        self._parts.append(data + b"\0" * (-len(data) % 4))
        return self

    def bytes(self) -> bytes:
        return b"".join(self._parts)


class Unpacker:
    """Reads items from a reply; running short raises ProtocolError."""

    def __init__(self, data: bytes, what: str = "reply"):
        self._data = memoryview(data)
        self._at = 0
        self._what = what

    def _take(self, n: int) -> memoryview:
        if self._at + n > len(self._data):
            raise ProtocolError(
                f"short {self._what}: {len(self._data)} bytes, "
                f"needed at least {self._at + n}"
            )
        chunk = self._data[self._at : self._at + n]
        self._at += n
        return chunk

    def int(self) -> int:
        return _INT.unpack(self._take(4))[0]

    def uint(self) -> int:
        return _UINT.unpack(self._take(4))[0]

    def float(self) -> float:
        return _FLOAT.unpack(self._take(4))[0]

    def opaque(self, limit: int = 400) -> bytes:
        n = self.uint()
        if n > limit:
            raise ProtocolError(f"garbled {self._what}: opaque of {n} bytes")
        body = bytes(self._take(n))
        self._take(-n % 4)
        return body

    def remaining(self) -> int:
        return len(self._data) - self._at

    def done(self) -> None:
        """The reply must end here: trailing bytes mean it was not what was asked for."""
        if self.remaining():
            raise ProtocolError(
                f"{self._what} has {self.remaining()} bytes past its end"
            )
