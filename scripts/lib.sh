# Shared by scripts/test, scripts/run and .ci/run: install what the build needs, then build.
set -euo pipefail
ZARN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every Debian package the build, the tests and the fuzz targets need.
ZARN_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config lld
    libgtest-dev libgmock-dev libbenchmark-dev
    libdw-dev libelf-dev libunwind-dev
    clang libclang-rt-14-dev
    qt6-base-dev fonts-dejavu-core xvfb xauth poppler-utils
    octave liboctave-dev
    python3-dev python3-numpy python3-fonttools
    dbus at-spi2-core python3-pyatspi x11-apps xdotool
    libtirpc-dev rpcsvc-proto
    libfftw3-dev
)

zarn_install_packages() {
    local missing=()
    for p in "${ZARN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zarn_jobs() { nproc 2>/dev/null || echo 2; }

# Test cases run four to a core: most of them wait on services, child processes and timers
# far more than they compute (on two cores the default suite takes a third of the time it
# takes one case per core). At most 32 at once, for the memory of sanitizer runs.
zarn_test_jobs() {
    local n=$(($(zarn_jobs) * 4))
    [ "$n" -le 32 ] || n=32
    echo "$n"
}

# zarn_build PRESET: configure and build one preset.
zarn_build() {
    local preset=$1
    cd "$ZARN_ROOT"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(zarn_jobs)"
}

# zarn_ctest PRESET: run the suite of one preset; the exit status is the suite's.
zarn_ctest() {
    local preset=$1
    cd "$ZARN_ROOT"
    ctest --preset "$preset" -j "$(zarn_test_jobs)"
}
