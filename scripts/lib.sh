# Shared by the set-up scripts: packages, services, build.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Debian packages the build, the tests and the demo need.
PACKAGES=(build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libtirpc-dev rpcbind
  libsdl2-dev libx11-dev xvfb xauth x11-apps imagemagick xdotool
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libcoin-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libeigen3-dev clang-format
  liblo-dev liblo-tools libcpp-httplib-dev chromium systemd dpkg-dev
  python3-numpy python3-matplotlib python3-pytest python3-setuptools python3-venv
  python3-opencv libopencv-dev opencv-data opencv-doc gnome-backgrounds)

install_deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# The tracking service registers with rpcbind; start it when it is not running.
start_rpcbind() {
  if ! rpcinfo -p localhost >/dev/null 2>&1; then
    as_root mkdir -p /run/rpcbind
    as_root rpcbind -w 2>/dev/null || as_root rpcbind
    for _ in $(seq 50); do rpcinfo -p localhost >/dev/null 2>&1 && break; sleep 0.1; done
  fi
}

# A virtual X server for the window and overlay tests, unless a display is set.
start_xvfb() {
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=:99
    if ! xdpyinfo >/dev/null 2>&1; then
      Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    fi
  fi
}

# configure <dir> [cmake args...]: tests and benchmarks are always asked for
# explicitly, so no earlier configuration of the same folder can turn them off.
configure() {
  local dir=$1; shift
  cmake -S "$TOP" -B "$dir" -DTL_BUILD_TESTS=ON -DTL_BUILD_BENCH=ON "$@" >/dev/null
}

# build <dir> [cmake args...]: configure and build everything.
build() {
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$JOBS"
}

# run_tests <dir> [ctest args...]: the suite of a build folder; fails when a
# test fails or when no test ran at all. Keeps the summary in <dir>/ctest.log.
run_tests() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$JOBS" "$@") | tee "$dir/ctest.log"
}
