"""python -m tralvik: command-line tools of the Python client."""

import argparse
import sys

from .errors import RpcError
from .recordfile import RecordFileError, read_array


def _plot(args) -> int:
    from .plot import draw, parse_size

    size = parse_size(args.size) if args.size else None
    records = read_array(args.record)
    if len(records) == 0:
        raise ValueError(f"{args.record}: no records to draw")
    truth = read_array(args.truth) if args.truth else None
    fig = draw(records, size, truth, title=args.title or args.record)
    fig.savefig(args.output, dpi=100)
    return 0


def _watch(args) -> int:
    from .client import Client
    from .recordfile import format_record

    version = 2 if args.confidence else 1
    with Client(args.host, args.transport, instance=args.instance, timeout=args.timeout,
                version=version) as c:
        for person in c.watch(count=args.count):
            sys.stdout.write(format_record(person))
            sys.stdout.flush()
    return 0


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tralvik", description=__doc__)
    commands = parser.add_subparsers(dest="command", required=True)

    plot = commands.add_parser("plot", help="draw a record file into a picture")
    plot.add_argument("record", help="record file written by tralvik -record")
    plot.add_argument("-o", "--output", required=True, help="picture to write (PNG, SVG, PDF)")
    plot.add_argument("--truth", help="record file of true positions, drawn dashed")
    plot.add_argument("--size", help="frame size WxH in pixels (default: the records' own, "
                      "else 320x240)")
    plot.add_argument("--title", help="title of the track panel (default: the file name)")
    plot.set_defaults(run=_plot)

    watch = commands.add_parser("watch", help="print each new frame's record as a JSON line")
    watch.add_argument("-H", "--host", default="localhost")
    watch.add_argument("-t", "--transport", choices=("udp", "tcp"), default="udp")
    watch.add_argument("--instance", type=int, default=0, help="server instance number")
    watch.add_argument("-n", "--count", type=int, help="stop after this many records")
    watch.add_argument("-T", "--timeout", type=float, default=5.0, help="seconds per call")
    watch.add_argument("-C", "--confidence", action="store_true",
                       help="each part's confidence too (version 2 of the service)")
    watch.set_defaults(run=_watch)

    args = parser.parse_args(argv)
    try:
        return args.run(args)
    except (OSError, ValueError, RpcError) as e:
        print(f"python -m tralvik {args.command}: {e}", file=sys.stderr)
        return 2 if isinstance(e, RpcError) else 1
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
