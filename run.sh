#!/usr/bin/env bash
# Quick start for the show file tools.
#   ./run.sh blockstamp|timewright|slotshuffle   install what is missing, build, start the tool
#   ./run.sh test                                install what is missing, build, run every test
#   ./run.sh asan                                the test suite under Address/UB sanitizers
#   ./run.sh fuzz [seconds]                      build the libFuzzer targets (clang-14) and run
#                                                each for a bounded time (default 7 s)
#   ./run.sh bench                               build and run the benchmarks
#   ./run.sh package                             build the .deb of the three tools in build/package
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-translations-l10n libgtest-dev libgmock-dev
          libbenchmark-dev python3 fonts-dejavu-core libgl-dev)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "$@"
}

cmd=${1:-}
case "$cmd" in
  blockstamp|timewright|slotshuffle)
    install_missing
    build default --target "$cmd"
    exe="build/default/bin/$cmd"
    if [ ! -x "$exe" ]; then
      echo "$cmd is not built yet." >&2
      exit 1
    fi
    shift
    exec "$exe" "$@"
    ;;
  test)
    install_missing
    preset=default
    [ "${CI:-}" = "true" ] && preset=ci
    build "$preset"
    ctest --preset "$preset" --no-tests=error
    ;;
  asan)
    install_missing
    build asan
    ctest --preset asan --no-tests=error
    ;;
  fuzz)
    install_missing clang-14 libclang-rt-14-dev
    build fuzz
    tests/fuzz/run_fuzzers.sh build/fuzz "${2:-7}"
    ;;
  bench)
    install_missing rapidjson-dev
    build bench
    shift
    python3 bench/compare.py --build build/bench "$@"
    python3 bench/headless/headless_bench.py --build build/bench
    ;;
  package)
    install_missing dpkg-dev file
    build package
    rm -f build/package/*.deb
    cpack --config build/package/CPackConfig.cmake -B "$PWD/build/package"
    ls build/package/*.deb
    ;;
  *)
    echo "usage: ./run.sh blockstamp|timewright|slotshuffle|test|asan|fuzz|bench|package" >&2
    exit 2
    ;;
esac
