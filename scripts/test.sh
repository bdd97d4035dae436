#!/usr/bin/env bash
# Checks the formatting of every source file, builds the core library alone (so it cannot lean on
# Qt), then builds everything and runs every test: once in a normal build (with a short smoke run
# of the benchmarks), then once more under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the unit and desktop tests once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

# Each stage says how long it took, so a slow one is seen in any log.
stage_name=""
stage_started=$SECONDS
stage() {
    [[ -z "$stage_name" ]] || echo "-- $stage_name: $((SECONDS - stage_started)) s"
    stage_name=$1
    stage_started=$SECONDS
    [[ -z "$stage_name" ]] || echo "== $stage_name"
}
trap 'stage ""' EXIT

# A machine with ccache keeps what it compiled for the next run (a fresh one has none to keep),
# for any clone of the tree.
build_options=()
if command -v ccache >/dev/null; then
    build_options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

stage "format check"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [[ ${#sources[@]} -eq 0 ]]; then
    echo "No sources listed by git: the format check cannot run."
    exit 1
fi
unformatted=()
for file in "${sources[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [[ ${#unformatted[@]} -gt 0 ]]; then
    echo "Not formatted (run clang-format -i on them):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi

stage "layer check"
bash scripts/check_layers.sh

stage "brace check"
python3 scripts/check_braces.py

stage "core library alone"
# It only has to show that the core builds without Qt: no optimisation, no debug information.
cmake -S . -B build-core -G Ninja -DCMAKE_BUILD_TYPE= -DORVALIS_WERROR=ON "${build_options[@]}" \
    -DORVALIS_DESKTOP=OFF -DORVALIS_TESTS=OFF -DORVALIS_BENCH=OFF >/dev/null
cmake --build build-core --target orvalis_core

stage "end-to-end prerequisites"
# Says here, before the run, why the end-to-end test would be skipped; under CI this fails instead.
bash tests/e2e/run.sh --preflight || [[ $? -eq 77 ]]

stage "build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_WERROR=ON \
    "${build_options[@]}" >/dev/null
cmake --build build
stage "tests"
# Two at a time: the end-to-end runs (each in a network and display of its own) beside the
# others, which take turns (their lock "host", tests/CMakeLists.txt).
ctest --test-dir build --output-on-failure --timeout 300 -j2

stage "benchmark smoke run"
for bench in build/bench/*_bench; do
    [[ -x "$bench" ]] || continue
    ORVALIS_BENCH_SMOKE=1 "$bench" --benchmark_min_time=0.001 >/dev/null
    echo "ok $(basename "$bench")"
done

stage "sanitizer build"
# The sanitizer builds keep line tables only (-g1): enough for every report's file and line, and
# quicker to compile and link than full debug information; they precompile the common headers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DORVALIS_WERROR=ON -DORVALIS_SANITIZE=ON -DORVALIS_BENCH=OFF -DORVALIS_PCH=ON \
    "${build_options[@]}" >/dev/null
cmake --build build-asan
stage "tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" ctest --test-dir build-asan --output-on-failure --timeout 600 -j2

stage "thread sanitizer build"
# Qt, GLib and D-Bus are not built for the sanitizer; tests/tsan.supp keeps out what it reports
# inside them, and names nothing of ours. The end-to-end runs and the package check stay out:
# they add minutes and no thread of ours that the tests above do not already drive.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DORVALIS_WERROR=ON -DORVALIS_TSAN=ON -DORVALIS_BENCH=OFF -DORVALIS_PCH=ON \
    "${build_options[@]}" >/dev/null
cmake --build build-tsan
stage "tests under the thread sanitizer"
tsan_options="suppressions=$PWD/tests/tsan.supp second_deadlock_stack=1"
# The tests that drive a real Chromium check pages, not our threads, and a browser started from a
# sanitized, slowed program is the least steady part of the run: they stay with the stages above.
TSAN_OPTIONS=$tsan_options ctest --test-dir build-tsan --output-on-failure --timeout 600 -L unit \
    -E 'InABrowser|RealBrowser'
# The desktop tests run through Qt, GLib and D-Bus, which hand memory from thread to thread under
# locks the sanitizer cannot see: what the C library allocates, frees or copies for anyone is not
# counted as a read or write (ignore_interceptors_accesses), while every read and write our code
# makes still is. A program ended by exit() from inside its event loop (the display or the session
# went away) leaves its finished threads unjoined, as it must; those are not leaks.
TSAN_OPTIONS="$tsan_options ignore_interceptors_accesses=1 report_thread_leaks=0" \
    ctest --test-dir build-tsan --output-on-failure --timeout 600 -L desktop
