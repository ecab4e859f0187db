"""Python client of the tralvik head-and-hands tracker.

    from tralvik import Client
    with Client("localhost") as c:
        for person in c.watch(count=100):
            print(person.frame_number, person.head.u, person.head.v)

Client calls the tracking service over UDP or TCP; read_records and
read_array load `-record` files; tralvik.plot draws them.
"""

from .client import TRALVIKPROG, TRALVIKVERS, TRALVIKVERS2, Client, program_number
from .errors import (
    CallRejected,
    CallTimeout,
    ProtocolError,
    RpcError,
    ServiceNotFound,
    ServiceUnreachable,
)
from .recordfile import (
    RECORD_DTYPE,
    RecordFileError,
    format_record,
    record_dtype,
    iter_records,
    read_array,
    read_records,
    to_array,
    write_records,
)
from .records import Config, ImagePoint, Person, QuickPoints

__all__ = [
    "TRALVIKPROG", "TRALVIKVERS", "TRALVIKVERS2", "Client", "program_number",
    "CallRejected", "CallTimeout", "ProtocolError", "RpcError", "ServiceNotFound",
    "ServiceUnreachable",
    "RECORD_DTYPE", "RecordFileError", "format_record", "record_dtype", "iter_records", "read_array",
    "read_records", "to_array", "write_records",
    "Config", "ImagePoint", "Person", "QuickPoints",
]
