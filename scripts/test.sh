#!/usr/bin/env bash
# Every test: the normal build, the AddressSanitizer/UndefinedBehaviorSanitizer
# build (any report fails), ThreadSanitizer on the threaded receiver tests,
# a short run of every fuzz target, the Windows programs under wine, and
# the programs-only build with its packages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

# Each stage builds its preset's own folder (CMakePresets.json), whatever
# BUILD_DIR the caller exported.
unset BUILD_DIR
scripts/setup.sh --preset dev
echo "== normal build"
ctest --preset dev -j "$jobs"

echo "== sanitizer build (address, undefined)"
scripts/setup.sh --preset asan
# The test preset sets the sanitizers' options (paths quoted for their
# parser, which splits on spaces). A report exits 66, not 1: a test that
# expects a program to fail with 1 must not pass on a sanitizer report.
ctest --preset asan -j "$jobs"

echo "== thread sanitizer build (every test that starts a decode thread)"
# The receiver's tests, the player's loop and controls on a real receiver,
# and the e2e tests whose player process is this build's. Reports go to
# files, so one made while a test captures stderr, or in a child process
# that a test kills, still fails the stage. The presets name the test
# programs, the tests and TSAN_OPTIONS, whose log_path is the folder below.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
tsan_reports=$root/build-tsan/tsan-reports
rm -rf "$tsan_reports" && mkdir -p "$tsan_reports"
tsan_status=0
ctest --preset tsan -j "$jobs" || tsan_status=$?
if compgen -G "$tsan_reports/report*" >/dev/null; then
    cat "$tsan_reports"/report*
    tsan_status=1
fi
((tsan_status == 0)) || { echo "thread sanitizer stage failed"; exit 1; }

echo "== fuzzing (libFuzzer, clang 14), 60 s a target"
scripts/fuzz.sh --seconds 60

echo "== Windows (mingw-w64 cross build, run under wine)"
# The socket layer's own tests, then player.exe and preview.exe (their
# libraries cross-built once and cached outside the clone) under the same
# end-to-end tests as the Linux programs above.
scripts/windows_tests.sh
scripts/windows_build.sh --package
scripts/windows_e2e.sh build-windows build

echo "== programs-only build, install and Linux packages"
scripts/linux_package.sh

echo "== all tests passed"
