#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every
# test; then runs every test again on the optimised build without sanitizers (what users run); then
# builds the GUI-free threaded tests with ThreadSanitizer and runs them, and runs each fuzz target
# briefly when clang is present.
#   ./test.sh            everything
#   ./test.sh --quick    only the sanitizer build and its tests
#   ./test.sh --opt      only the optimised build and its tests
#   ./test.sh --tsan     only the ThreadSanitizer build and its tests
#   ./test.sh --fuzz     only the fuzz targets
#   extra arguments after -- go to ctest (e.g. ./test.sh --quick -- -L image)
set -euo pipefail
cd "$(dirname "$0")"
mode=all
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) mode=quick ;;
    --opt) mode=opt ;;
    --tsan) mode=tsan ;;
    --fuzz) mode=fuzz ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

./scripts/install-deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# Let ccache reuse objects across clones of the repository in other folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

run_main() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_SANITIZE=ON -DKAVERO_BENCH=ON >/dev/null
  cmake --build build/asan -j "$jobs"
  ctest --test-dir build/asan --output-on-failure -j "$jobs" "${ctest_args[@]}"
}

# RelWithDebInfo as the programs ship; the benchmarks build here too, so they keep compiling.
run_opt() {
  cmake -S . -B build/opt -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_BENCH=ON >/dev/null
  cmake --build build/opt -j "$jobs"
  ctest --test-dir build/opt --output-on-failure -j "$jobs" "${ctest_args[@]}"
}

run_tsan() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_TSAN=ON >/dev/null
  cmake --build build/tsan -j "$jobs" --target kavero_tsan_tests
  if [ -n "$(ctest --test-dir build/tsan -N | grep 'Test *#' || true)" ]; then
    TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
      ctest --test-dir build/tsan --output-on-failure -j "$jobs"
  fi
}

run_fuzz() {
  if ! command -v clang++ >/dev/null; then
    echo "clang not present: fuzz targets skipped"
    return
  fi
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAVERO_FUZZ=ON -DKAVERO_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target kavero_fuzzers
  # A fixed seed keeps the short run here repeatable; set KAVERO_FUZZ_SEED=0 for a fresh random one
  # when fuzzing for longer.
  local seconds=${KAVERO_FUZZ_SECONDS:-5} seed=${KAVERO_FUZZ_SEED:-1}
  while read -r name corpus; do
    [ -n "$name" ] || continue
    local work
    work=$(mktemp -d)
    if [ "$corpus" != "-" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
    echo "fuzz: $name (${seconds}s)"
    ASAN_OPTIONS=detect_leaks=0 build/fuzz/fuzz/"$name" -max_total_time="$seconds" -seed="$seed" -rss_limit_mb=4096 \
      -print_final_stats=0 "$work" 2>build/fuzz/"$name".log || { tail -50 build/fuzz/"$name".log; rm -rf "$work"; return 1; }
    rm -rf "$work"
  done < build/fuzz/fuzz/targets.txt
}

case "$mode" in
  quick) run_main ;;
  opt) run_opt ;;
  tsan) run_tsan ;;
  fuzz) run_fuzz ;;
  all) run_main; run_opt; run_tsan; run_fuzz ;;
esac
