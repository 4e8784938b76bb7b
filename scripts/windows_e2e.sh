#!/usr/bin/env bash
# Runs the end-to-end tests against the Windows programs under wine: the
# test programs, the sender and Xvfb are the Linux build's, the programs
# under test are player.exe and preview.exe, started through wine64
# (tests/e2e/program_under_test.h).
#
#   scripts/windows_e2e.sh [WINDOWS_DIR [LINUX_BUILD_DIR]]
#                          (defaults build-windows and build)
#
# WINDOWS_DIR holds the .exe files scripts/windows_build.sh leaves; the
# Linux build must be configured with its tests. GTEST_FILTER reaches the
# tests unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

windows_dir=${1:-build-windows}
linux_build=${2:-build}
case $windows_dir in /*) ;; *) windows_dir=$root/$windows_dir ;; esac
case $linux_build in /*) ;; *) linux_build=$root/$linux_build ;; esac
# legibility_e2e's preview cases skip under wine (its recvfrom is too slow
# for raw 1920x1080 frames); its player cases run at both scalings.
tests=(preview_e2e player_e2e player_controls_e2e player_audio_e2e legibility_e2e parent_gone_e2e)
# Run at 144 DPI (150 % scaling), in a prefix of their own.
dpi_tests=(window_size_e2e legibility_e2e)

for exe in player preview; do
    [ -f "$windows_dir/$exe.exe" ] || {
        echo "[windows-e2e] $windows_dir/$exe.exe is missing: run scripts/windows_build.sh" >&2
        exit 1
    }
done
manifest_check=$windows_dir/build/tests/windows/embedded_manifest_check.exe
# The stand-in host application that starts player.exe and exits.
parent_gone_host=$windows_dir/build/tests/windows/parent_gone_host.exe
for built in "$manifest_check" "$parent_gone_host"; do
    [ -f "$built" ] || {
        echo "[windows-e2e] $built is missing: run scripts/windows_build.sh" >&2
        exit 1
    }
done
targets=()
for t in "${tests[@]}" "${dpi_tests[@]}"; do targets+=("${t}_tests"); done
cmake --build "$linux_build" -j "${JOBS:-2}" --target "${targets[@]}" sender

source scripts/lib_wine.sh
use_wine_prefix "${TALVEK_WINEPREFIX:-$root/build-windows/wine-prefix}"
export TALVEK_E2E_PLAYER=$windows_dir/player.exe
export TALVEK_E2E_PREVIEW=$windows_dir/preview.exe
export TALVEK_E2E_LAUNCHER=$WINE
export TALVEK_E2E_HOST=$parent_gone_host
trap stop_wine EXIT
services_log=$windows_dir/wine-services.log
: >"$services_log"

failed=()
start=$(date +%s)
# Both programs must carry the manifest that makes them DPI-aware: read it
# back out of them as Windows' loader would.
echo "[windows-e2e] the manifest in $windows_dir's programs"
start_wine "$services_log"
(unset DISPLAY WAYLAND_DISPLAY
 "$WINE" "$manifest_check" "$(wine_path "$windows_dir/player.exe")" \
     "$(wine_path "$windows_dir/preview.exe")") | tr -d '\r' || failed+=(embedded_manifest)

run_e2e() {
    local t=$1
    echo "[windows-e2e] $t against $windows_dir${2:+ ($2)}"
    # Each test program brings its own Xvfb; wine's desktop process must not
    # outlive it into the next one's: start_wine ends the last session first.
    start_wine "$services_log"
    ctest --test-dir "$linux_build" --output-on-failure -R "^$t\$" || failed+=("$t")
    # A test that met a wine limit skips, naming it: say so, it is no pass.
    grep -h "SKIPPED \]\|wine limit" "$linux_build/Testing/Temporary/LastTest.log" | sort -u |
        sed "s/^/[windows-e2e] $t: /" || true
}
for t in "${tests[@]}"; do run_e2e "$t"; done

# The same screen at 150 % scaling. wine 8 never stretches a window (it
# takes a program without a manifest for system-aware), so this shows that
# the sizes the programs work out from the display are screen pixels there;
# that they declare per-monitor awareness is the check above.
stop_wine
use_wine_prefix "${TALVEK_WINEPREFIX:-$root/build-windows/wine-prefix}-144dpi"
set_wine_dpi 144
for t in "${dpi_tests[@]}"; do run_e2e "$t" "144 DPI"; done
# Not the programs' own output, but worth seeing: wine's services said it.
if [ -s "$services_log" ]; then
    sed "s/^/[windows-e2e] wine's services: /" "$services_log"
fi
if ((${#failed[@]})); then
    echo "[windows-e2e] FAILED: ${failed[*]} ($(($(date +%s) - start)) s)" >&2
    exit 1
fi
echo "[windows-e2e] the manifest check and all $((${#tests[@]} + ${#dpi_tests[@]})) end-to-end test runs" \
    "passed under wine ($(($(date +%s) - start)) s)"
