#!/bin/sh
# The Debian package of a build folder: made with cpack, installed with
# dpkg -i into a scratch root (the machine's own /usr is shared with other
# programs and tests, so the suite does not install there), its programs,
# Python package and CMake package used from there, and its systemd unit
# accepted by systemd-analyze verify.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cd "$build"
cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/tralvik_*.deb)
echo "package: $(basename "$deb")"

dpkg-deb -f "$deb" Package Version Depends
dpkg-deb -c "$deb" >"$work/contents"
for f in usr/bin/tralvik usr/bin/tlclient usr/bin/tltrain usr/bin/tl3d \
         usr/share/tralvik/pelko.both.tl usr/share/tralvik/camera.conf \
         usr/lib/systemd/system/tralvik@.service \
         usr/lib/python3/dist-packages/tralvik/__init__.py \
         usr/include/tessrak/tlClient.h usr/include/tessrak/service/tlTypes.h \
         usr/lib/cmake/tralvik/tralvikConfig.cmake usr/lib/cmake/tralvik/tralvikTargets.cmake \
         usr/lib/libtlProtocol.a; do
  grep -q " \./$f\$" "$work/contents" || fail "$f is not in the package"
done

# dpkg -i into an empty root of its own; the package's dependencies are
# installed on this machine, not in that root's database.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --log="$work/dpkg.log" --force-depends -i "$deb" >"$work/dpkg.out" 2>&1 ||
  { cat "$work/dpkg.out"; fail "dpkg -i"; }
dpkg --root="$root" -s tralvik | grep -q '^Status: install ok installed' || fail "not installed"

# The installed server: its help, then five frames of the demo scene with
# the installed model, records on standard output.
help=$("$root/usr/bin/tralvik" --help 2>&1 || true)
echo "$help" | grep -q "^usage: .*tralvik .*-http <port>" || fail "tralvik --help: $help"
lines=$("$root/usr/bin/tralvik" -path "$root/usr/share/tralvik" -video demo -nodpy -frames 5 -record - |
  grep -c '^{"frameNumber":')
[ "$lines" = 5 ] || fail "installed tralvik wrote $lines records, not 5"
"$root/usr/bin/tlclient" --help >/dev/null 2>&1 || fail "tlclient --help"

# The Python package from the installed tree, by the Debian python3 the
# package depends on.
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
  "import tralvik, sys; sys.exit(0 if tralvik.__file__.startswith('$root') else 1)" ||
  fail "python3 does not import the installed package"

# A client project finds the installed libraries.
mkdir "$work/client"
cat >"$work/client/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(client CXX)
find_package(tralvik REQUIRED)
add_executable(client main.cpp)
target_link_libraries(client PRIVATE tralvik::tlProtocol)
CMAKE
cat >"$work/client/main.cpp" <<'CPP'
#include <tessrak/tlClient.h>
int main() { return 0; }
CPP
cmake -S "$work/client" -B "$work/client/build" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/client.log" 2>&1 ||
  { cat "$work/client.log"; fail "find_package(tralvik) from the installed tree"; }
cmake --build "$work/client/build" >>"$work/client.log" 2>&1 ||
  { cat "$work/client.log"; fail "building a client of the installed tree"; }

# The unit, as an instance, with the installed programs in place.
unit=$root/usr/lib/systemd/system/tralvik@.service
grep -q '^After=rpcbind.service' "$unit" || fail "unit not ordered after rpcbind"
grep -q '^Restart=on-failure' "$unit" || fail "unit not restarted on failure"
grep -q '^EnvironmentFile=/etc/tralvik/%i.conf' "$unit" || fail "unit does not read /etc/tralvik/%i.conf"
mkdir -p "$root/etc/tralvik"
cp "$root/usr/share/tralvik/camera.conf" "$root/etc/tralvik/cam0.conf"
# The machine's own units (rpcbind's, the targets) beside ours, so that the
# ordering can be checked; verify warns of a bad setting on standard error
# without failing, so any word from it is a failure here.
cp -n /lib/systemd/system/*.service /lib/systemd/system/*.target /lib/systemd/system/*.socket \
  "$root/usr/lib/systemd/system/" 2>/dev/null || true
if out=$(systemd-analyze verify --root="$root" tralvik@cam0.service 2>&1) && [ -z "$out" ]; then
  echo "systemd-analyze verify: accepted"
else
  echo "$out"
  fail "systemd-analyze verify"
fi
echo "ok"
