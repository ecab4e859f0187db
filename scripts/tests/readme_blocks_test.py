#!/usr/bin/python3
"""Runs every shell block of README.md, in order, on a build, as a new user
would: in a fresh working folder holding the build, a copy of data/ and of
python/, with Debian's own PATH.

Commands that run until they are stopped, that need hardware or that would
rebuild the tree are adapted by the rules in ADAPTATIONS (a table of
patterns, so that new blocks are covered by what they look like, not by
their place); every adaptation and every skipped command is printed with its
reason. A command that fails as adapted fails its block, and any failed
block fails the test.

usage: readme_blocks_test.py SOURCE_DIR BUILD_DIR [--list]
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# Seconds a block may take, adapted.
BLOCK_TIMEOUT = 600
# A clean, Debian-like environment: no user's python, no leftovers.
PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

def runs(name):
    """Matches a command whose program (after any VAR=value) is `name`."""
    return re.compile(r"^\s*(\w+=\S+\s+)*(\S*/)?" + name + r"(\s|$)")


SERVER = runs("tralvik")
TLCLIENT = runs("tlclient")
TL3D = runs("tl3d")
SERVING = re.compile(r"(^|\s)-serve(\s|$)")
INSTANCE = re.compile(r"-instance\s+(\d+)")


def is_client(cmd):
    """A command that calls a running server."""
    return bool(TLCLIENT.search(cmd) or (TL3D.search(cmd) and re.search(r"\slocalhost\b", cmd)))


def has(pattern):
    return lambda cmd: re.search(pattern, cmd) is not None


def server_until_stopped(cmd):
    """A server in the foreground that would run until Ctrl-C."""
    return (SERVER.search(cmd) and "-grab" not in cmd and "-frames" not in cmd
            and not cmd.rstrip().endswith("&") and " -video /dev/" not in cmd
            and not re.search(r"-video\s+\S+\.(mp4|mkv|avi|y4m)\b", cmd))


def add_after_program(words):
    """Inserts `words` right after the command's program name."""
    def edit(cmd):
        m = re.match(r"(\s*(?:\w+=\S+\s+)*\S+)(.*)$", cmd, re.S)
        return f"{m.group(1)} {words}{m.group(2)}"
    return edit


def strip_trailing_comment(cmd):
    return re.sub(r"\s+#[^'\"]*$", "", cmd)


# (what it matches, what is done, why). Actions: "skip", or a function from
# command to command. Skips are tried first; then every matching edit, in
# order.
ADAPTATIONS = [
    (has(r"/dev/video\d"), "skip", "needs a V4L2 camera (the demo blocks cover the same path)"),
    (has(r"^\s*scripts/(demo|test)\b"), "skip",
     "installs packages and rebuilds the tree; this test runs on that build"),
    (has(r"^\s*(cmake\s+(-S|--build)|ctest)\b"), "skip",
     "builds or tests the tree: the build this test runs on"),
    (has(r"--prefix\s+/opt/"),
     lambda c: re.sub(r"--prefix\s+/opt/\S+", "--prefix \"$PWD/prefix\"", c),
     "installs into the working folder, not /opt"),
    (has(r"^\s*\S+/pip\s+install"), lambda c: "PIP_NO_INDEX=1 " + c,
     "no package index: everything comes from Debian's packages"),
    (has(r"\[--?\w[^\]]*\]"), lambda c: re.sub(r"\s*\[--?\w[^\]]*\]", "", c),
     "optional arguments in brackets left out"),
    (has(r"-H\s+host\b"), lambda c: re.sub(r"-H\s+host\b", "-H localhost", c),
     "the placeholder host is this machine"),
    (lambda c: SERVER.search(c) and "-nodpy" not in c and "-grab" not in c
     and not os.environ.get("DISPLAY"),
     add_after_program("-nodpy"), "no X display here: no window"),
    (lambda c: server_until_stopped(c) and SERVING.search(c) and c.block_has_clients,
     lambda c: c + " &", "a server the block's clients call, as from another terminal: "
     "run in the background for the block's length"),
    (server_until_stopped, add_after_program("-frames 60"), "runs until stopped: 60 frames"),
    (lambda c: TLCLIENT.search(c) and re.search(r"(--watch|-w)\b", c)
     and not re.search(r"(-n|--count)\s+\d", c),
     add_after_program("-n 3"), "watches until stopped: 3 replies"),
    (lambda c: TL3D.search(c) and re.search(r"\slocalhost:\d", c)
     and not re.search(r"(\s-n|--frames)\s+\d", c),
     add_after_program("-n 60"), "follows live servers until stopped: 60 frame pairs"),
    (has(r"\s--view\b"), lambda c: re.sub(r"\s--view\b", "", c),
     "the 3-D view waits for its window to be closed"),
]


class Command(str):
    """One command of a block, knowing whether its block also calls a server."""

    block_has_clients = False


def shell_blocks(readme: str):
    """(first line number, text) of each ```sh block, in order."""
    blocks, lines, start = [], None, 0
    for number, line in enumerate(readme.splitlines(), 1):
        if lines is None:
            if re.match(r"^```(sh|bash|shell)\s*$", line):
                lines, start = [], number + 1
        elif line.startswith("```"):
            blocks.append((start, "\n".join(lines)))
            lines = None
        else:
            lines.append(line)
    return blocks


def commands(block: str):
    """The block's commands, continuation lines joined."""
    out, pending = [], ""
    for line in block.splitlines():
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        line = strip_trailing_comment((pending + line).strip())
        pending = ""
        if line and not line.startswith("#"):
            out.append(line)
    return out


def adapt(block: str):
    """The block as a script to run, and the notes on what was changed."""
    cmds = commands(block)
    clients = any(is_client(c) for c in cmds)
    script, notes = [], []
    if clients and not any(SERVER.search(c) and SERVING.search(c) for c in cmds):
        # The block's text says the server runs, from another terminal.
        notes.append("  clients of a server started elsewhere: one runs in the background")
        cmds = ["build/tessrak/tralvik -path data -video demo@30 -serve -nodpy &"] + cmds
    for raw in cmds:
        cmd = Command(raw)
        cmd.block_has_clients = clients
        skip = next((why for match, act, why in ADAPTATIONS if act == "skip" and match(cmd)), None)
        if skip:
            notes.append(f"  skipped: {raw}\n    ({skip})")
            continue
        for match, act, why in ADAPTATIONS:
            if act != "skip" and match(cmd):
                edited = Command(act(cmd))
                edited.block_has_clients = clients
                cmd = edited
                notes.append(f"  {why}")
        if cmd != raw:
            notes.append(f"  as run: {cmd}")
        script.append(cmd)
        # A server started in the background is waited for, as a person
        # typing the next command would give it the moment it needs.
        if cmd.rstrip().endswith("&") and SERVING.search(cmd):
            m = INSTANCE.search(cmd)
            script.append(f"build/tessrak/tlclient -I {m.group(1) if m else 0} -T 5 -w -n 1 "
                          "current >/dev/null 2>&1")
            # And it is this block's server that answers, not one of the
            # machine's others that ended it by taking the number first.
            script.append("sleep 0.5; kill -0 $!")
    return script, notes


def clip(work: pathlib.Path):
    """A short clip where the README names one the user would have."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=640x480:rate=30", "-t", "1", "-pix_fmt", "yuv420p",
                    str(work / "clip.mp4")], check=True)


def main(argv):
    source, build = pathlib.Path(argv[1]).resolve(), pathlib.Path(argv[2]).resolve()
    blocks = shell_blocks((source / "README.md").read_text())
    if "--list" in argv:
        for start, block in blocks:
            script, notes = adapt(block)
            print(f"README.md:{start}\n" + "\n".join(notes + ["  " + s for s in script]))
        return 0
    failed = []
    with tempfile.TemporaryDirectory(prefix="readme-blocks-") as tmp:
        work = pathlib.Path(tmp)
        (work / "build").symlink_to(build)
        (work / "scripts").symlink_to(source / "scripts")
        shutil.copytree(source / "data", work / "data")
        shutil.copytree(source / "python", work / "python",
                        ignore=shutil.ignore_patterns("__pycache__", "*.egg-info", "build"))
        clip(work)
        env = {"PATH": PATH, "HOME": str(work), "LANG": "C.UTF-8",
               "PYTHONDONTWRITEBYTECODE": "1"}
        # The display, and under the sanitizers their settings (the leak
        # suppressions of the system libraries among them).
        for name in ("DISPLAY", "LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if os.environ.get(name):
                env[name] = os.environ[name]
        for start, block in blocks:
            script, notes = adapt(block)
            print(f"--- README.md:{start}", flush=True)
            for note in notes:
                print(note, flush=True)
            if not script:
                continue
            # Background jobs the block leaves are ended with it.
            text = ("set -e\ntrap 'status=$?; set +e; kill $(jobs -p) 2>/dev/null; wait; exit $status' EXIT\n"
                    + "\n".join(script) + "\n")
            try:
                done = subprocess.run(["bash", "-c", text], cwd=work, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=BLOCK_TIMEOUT)
                status = done.returncode
                output = (done.stdout[-2000:] + done.stderr[-4000:]).decode(errors="replace")
            except subprocess.TimeoutExpired as e:
                status = f"over {BLOCK_TIMEOUT} s"
                output = ((e.stdout or b"")[-2000:] + (e.stderr or b"")[-4000:]).decode(
                    errors="replace")
            if status != 0:
                failed.append(start)
                print(f"FAILED (status {status}):\n{output}", flush=True)
    if failed:
        print("blocks that failed: " + ", ".join(f"README.md:{n}" for n in failed))
        return 1
    print(f"{len(blocks)} blocks run")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
