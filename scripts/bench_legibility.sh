#!/usr/bin/env bash
# How sharp text stays in a window smaller (or larger) than the stream:
# player and preview against ffplay and GStreamer's videoscale, all showing
# the same picture at the same window size.
#
# The picture is the sender's static text screen (--picture text). For
# player it is encoded once as VP8 at 8 Mbit/s (text_clip): the sender
# streams those bytes (--clip), the peers play the same frames from a
# Matroska file, and the ideal is those frames decoded. The 3840x2160
# clip is encoded at 6 Mbit/s: at 8 its keyframe needs ~1170 fragments,
# over the player's 1000, and the sender drops it. text_clip's lines,
# printed first, give each clip's largest frame against that limit. Each window is
# grabbed (ImageMagick's import) and scored by picture_quality: luma SSIM
# and PSNR against the ideal area-downscaled to the window's size, the
# bottom 40 rows left out (player's audio bar). Bar: SSIM 0.99, PSNR 33 dB.
#
# Rows: a 1920x1080 stream in the default window (960x540) and resized to
# 1280x720, 700x394 and 480x270; 2560x1440 and 3840x2160 streams in the
# default window; a 2560x1440 stream fullscreen (the F key, ffplay's -fs)
# on the 1920x1080 display, under tools/x11's fullscreen_wm (Xvfb has no
# window manager to obey the request), its grab required to be 1920x1080; preview's raw 1280x720 and 1920x1080 frames in its
# half-size window and resized. Then the window resized after the last
# frame, grabbed 0.45 s later, for both programs.
#
# Usage: scripts/bench_legibility.sh [--build DIR] [--player PATH] [--preview PATH]
#                                    [--cache DIR]
# Defaults: build-bench (configured and built when the programs are
# missing), the programs built there, /tmp/talvek_legibility_cache for the
# encoded clips. --player and --preview measure other builds of them.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-bench"
CACHE="/tmp/talvek_legibility_cache"
PLAYER=""
PREVIEW=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) BUILD="$2"; shift 2 ;;
        --player) PLAYER="$2"; shift 2 ;;
        --preview) PREVIEW="$2"; shift 2 ;;
        --cache) CACHE="$2"; shift 2 ;;
        *) sed -n '2,/^$/p' "$0" >&2; exit 2 ;;
    esac
done

# shellcheck source=scripts/lib_xvfb.sh
source "$ROOT/scripts/lib_xvfb.sh"
# shellcheck source=scripts/lib_net.sh
source "$ROOT/scripts/lib_net.sh"

# The peers and the tools that drive windows, on a machine that lacks them
# (the tests never need the peers).
need=()
command -v ffplay >/dev/null 2>&1 || need+=(ffmpeg)
command -v gst-launch-1.0 >/dev/null 2>&1 ||
    need+=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-x)
command -v xdotool >/dev/null 2>&1 || need+=(xdotool)
command -v import >/dev/null 2>&1 || need+=(imagemagick)
command -v Xvfb >/dev/null 2>&1 || need+=(xvfb x11-utils)
if (( ${#need[@]} )); then
    echo "# installing ${need[*]}"
    SUDO=""
    [[ "$(id -u)" -eq 0 ]] || SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        "${need[@]}" >/dev/null
fi

if [[ ! -x "$BUILD/tools/legibility/picture_quality" || ! -x "$BUILD/tools/legibility/text_clip" ||
      ! -x "$BUILD/tools/sender/sender" || ! -x "$BUILD/tools/x11/fullscreen_wm" ||
      ( -z "$PLAYER" && ! -x "$BUILD/player/player" ) ||
      ( -z "$PREVIEW" && ! -x "$BUILD/preview/preview" ) ]]; then
    cmake -S "$ROOT" --preset bench -B "$BUILD" >/dev/null
    cmake --build "$BUILD" -j2 --target player preview sender picture_quality text_clip \
        fullscreen_wm >/dev/null
fi
PLAYER="${PLAYER:-$BUILD/player/player}"
PREVIEW="${PREVIEW:-$BUILD/preview/preview}"
SENDER="$BUILD/tools/sender/sender"
QUALITY="$BUILD/tools/legibility/picture_quality"
TEXT_CLIP="$BUILD/tools/legibility/text_clip"
FULLSCREEN_WM="$BUILD/tools/x11/fullscreen_wm"

BITRATE=8000000
BITRATE_4K=6000000  # keyframe ~1.29 MB, ~920 of the 1000 fragments of 1400 bytes
FPS=30
PICTURES=20
LEFT_OUT_ROWS=40
mkdir -p "$CACHE"
WORK="$(mktemp -d /tmp/bench_legibility.XXXXXX)"
XVFB_PID=""
APP_PID=""
WM_PID=""
cleanup() {
    for p in "$APP_PID" "$WM_PID" "$XVFB_PID"; do
        if [[ -n "$p" ]]; then kill "$p" 2>/dev/null || true; fi
    done
    if [[ -n "${BENCH_KEEP_WORK:-}" ]]; then echo "# files kept in $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

start_private_xvfb "$WORK/xvfb.log"

# --- the pictures -----------------------------------------------------------------
# $1 WxH: the clip's bit rate.
bitrate_for() {
    if [[ "$1" == 3840x2160 ]]; then echo "$BITRATE_4K"; else echo "$BITRATE"; fi
}

# $1 WxH. Encodes the clip once into the cache: <base>.clip for the sender,
# .mkv for the peers, .ideal.ppm (all frames decoded: player's last
# picture), .peer.ppm (all but the last: what the peers hold on screen
# while the last frame waits its 60 s) and .txt (text_clip's lines).
clip_for() {
    local w="${1%x*}" h="${1#*x}" bitrate
    bitrate="$(bitrate_for "$1")"
    local base="$CACHE/text_${1}_vp8_${bitrate}_${FPS}_${PICTURES}"
    if [[ ! -s "$base.peer.ppm" || ! -s "$base.txt" ]]; then
        "$TEXT_CLIP" --width "$w" --height "$h" --fps "$FPS" --bitrate "$bitrate" \
            --pictures "$PICTURES" --clip "$base.clip" --matroska "$base.mkv" --hold 60 \
            --ideal "$base.ideal.ppm" --peer-ideal "$base.peer.ppm" >"$base.txt"
    fi
    echo "$base"
}

# $1 WxH: the raw picture preview gets, as the sender draws it, in PPM for
# the scores and PNG for GStreamer. Drawn again every run, not cached: a
# picture cached by an older sender would no longer be what preview is sent.
raw_picture() {
    local base="$WORK/raw_$1"
    if [[ ! -s "$base.png" ]]; then
        "$TEXT_CLIP" --raw "$base.ppm" --width "${1%x*}" --height "${1#*x}" >&2
        convert "$base.ppm" "$base.png"
    fi
    echo "$base"
}

# --- windows ------------------------------------------------------------------------
# $1 title (exact). Prints the window id once it is mapped; fails after 30 s.
window_of() {
    local id=""
    for _ in $(seq 300); do
        id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)"
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "no window titled \"$1\"" >&2
    return 1
}

# $1 window id, $2 WxH: moved to the corner, so a grown window stays on
# the screen (a grab of one past its edge fails), and resized.
resize_window() {
    xdotool windowmove "$1" 0 0 windowsize "$1" "${2%x*}" "${2#*x}"
}

# $1 window id, $2 file (one per cell, kept with BENCH_KEEP_WORK=1). The
# window's pixels as PPM; without an id, import
# would wait for a click instead, so none leaves the file out.
grab() {
    rm -f "$2"
    [[ -n "$1" ]] && import -window "$1" -depth 8 "ppm:$2"
}

# $1 grab, $2 ideal source: "SSIM / PSNR dB", and "meets" or "below". With
# $3 WxH, a grab of another size is named instead of scored.
cell() {
    [[ -s "$1" ]] || { echo "no window"; return 0; }
    local expect=()
    [[ -n "${3:-}" ]] && expect=(--expect-size "$3")
    "$QUALITY" --cell --skip-bottom "$LEFT_OUT_ROWS" --min-ssim 0.99 --min-psnr 33 \
        "${expect[@]}" "$1" "$2" || true
}

# The display's size: what a fullscreen window's grab must be.
SCREEN_SIZE=1920x1080

# Starts fullscreen_wm and waits for its line, so windows mapped after it
# are managed.
start_window_manager() {
    "$FULLSCREEN_WM" >"$WORK/wm.out" 2>&1 &
    WM_PID=$!
    for _ in $(seq 50); do
        grep -q "Managing" "$WORK/wm.out" && return 0
        sleep 0.1
    done
    echo "fullscreen_wm did not start: $(cat "$WORK/wm.out")" >&2
    return 1
}

stop_window_manager() {
    if [[ -n "$WM_PID" ]]; then
        kill "$WM_PID" 2>/dev/null || true
        wait "$WM_PID" 2>/dev/null || true
        WM_PID=""
    fi
}

# $1 window: the size its grab must have ("fullscreen": the display's).
expected_size() {
    if [[ "$1" == fullscreen ]]; then echo "$SCREEN_SIZE"; fi
}

stop_app() {
    if [[ -n "$APP_PID" ]]; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
        APP_PID=""
    fi
}

# --- player ------------------------------------------------------------------------
# $1 stream WxH, $2 window: "default", "fullscreen" or WxH. Prints the cell.
# With $3 = "stopped", the window is resized to $2 after the last frame
# instead, and grabbed 0.45 s after the resize.
player_cell() {
    local size="$1" window_size="$2" mode="${3:-}" base port id
    local shot="$WORK/player_${size}_${window_size}${mode:+_$mode}.ppm"
    base="$(clip_for "$size")"
    port="$(free_port)"
    SDL_VIDEODRIVER=x11 "$PLAYER" --port "$port" --username Bench --width "${size%x*}" \
        --height "${size#*x}" >"$WORK/player.out" 2>&1 &
    APP_PID=$!
    id="$(window_of "Stream: Bench" || true)"
    [[ -n "$id" ]] || { stop_app; echo "no window"; return 0; }
    if [[ "$window_size" == fullscreen ]]; then
        xdotool key --window "$id" f
        sleep 0.5
    elif [[ "$window_size" != default && "$mode" != stopped ]]; then
        resize_window "$id" "$window_size"
    fi
    "$SENDER" player --port "$port" --clip "$base.clip" --fps 10 --frames "$PICTURES" \
        --quiet >"$WORK/sender.out" 2>&1
    sleep 0.5
    if [[ "$mode" == stopped ]]; then
        resize_window "$id" "$window_size"
        sleep 0.45
    fi
    grab "$id" "$shot" || true
    stop_app
    cell "$shot" "$base.ideal.ppm" "$(expected_size "$window_size")"
}

# $1 stream WxH, $2 window: "default" (half the display, as player's
# default fit), "fullscreen" or WxH.
ffplay_cell() {
    local size="$1" window_size="$2" base id args=()
    local shot="$WORK/ffplay_${size}_${window_size}.ppm"
    base="$(clip_for "$size")"
    case "$window_size" in
        default) args=(-x 960 -y 540) ;;
        fullscreen) args=(-fs) ;;
        *) args=(-x "${window_size%x*}" -y "${window_size#*x}") ;;
    esac
    ffplay -loglevel error -an -window_title ffplay_bench "${args[@]}" "$base.mkv" \
        >"$WORK/ffplay.out" 2>&1 &
    APP_PID=$!
    id="$(window_of ffplay_bench || true)"
    [[ -n "$id" ]] || { stop_app; echo "no window"; return 0; }
    sleep 3  # the clip plays in under a second; its last frame is 60 s away
    grab "$id" "$shot" || true
    stop_app
    cell "$shot" "$base.peer.ppm" "$(expected_size "$window_size")"
}

gst_cell() {
    local size="$1" window_size="$2" base id w h
    local shot="$WORK/gst_${size}_${window_size}.ppm"
    base="$(clip_for "$size")"
    case "$window_size" in
        default) w=960; h=540 ;;
        fullscreen) w=1920; h=1080 ;;
        *) w="${window_size%x*}"; h="${window_size#*x}" ;;
    esac
    gst-launch-1.0 -q filesrc location="$base.mkv" ! matroskademux ! vp8dec ! videoscale \
        ! "video/x-raw,width=$w,height=$h" ! videoconvert ! ximagesink >"$WORK/gst.out" 2>&1 &
    APP_PID=$!
    id="$(window_of gst-launch-1.0 || true)"
    [[ -n "$id" ]] || { stop_app; echo "no window"; return 0; }
    sleep 3
    grab "$id" "$shot" || true
    stop_app
    cell "$shot" "$base.peer.ppm" "$(expected_size "$window_size")"
}

# --- preview -----------------------------------------------------------------------
# $1 frame WxH, $2 window: "default" (half the frame) or WxH; $3 "stopped"
# as for player_cell.
preview_cell() {
    local size="$1" window_size="$2" mode="${3:-}" base port id
    local shot="$WORK/preview_${size}_${window_size}${mode:+_$mode}.ppm"
    base="$(raw_picture "$size")"
    port="$(free_port)"
    SDL_VIDEODRIVER=x11 "$PREVIEW" --port "$port" --width "${size%x*}" --height "${size#*x}" \
        >"$WORK/preview.out" 2>&1 &
    APP_PID=$!
    id="$(window_of "Stream Preview" || true)"
    [[ -n "$id" ]] || { stop_app; echo "no window"; return 0; }
    if [[ "$window_size" != default && "$mode" != stopped ]]; then
        resize_window "$id" "$window_size"
    fi
    "$SENDER" preview --port "$port" --picture text --width "${size%x*}" --height "${size#*x}" \
        --fps 10 --frames 10 >"$WORK/sender.out" 2>&1
    sleep 0.5
    if [[ "$mode" == stopped ]]; then
        resize_window "$id" "$window_size"
        sleep 0.45
    fi
    grab "$id" "$shot" || true
    stop_app
    cell "$shot" "$base.ppm"
}

# The raw picture as a still: ffplay and GStreamer at the window's size.
ffplay_still_cell() {
    local size="$1" window_size="$2" base id w h
    local shot="$WORK/ffplay_still_${size}_${window_size}.ppm"
    base="$(raw_picture "$size")"
    w="${size%x*}"; h="${size#*x}"
    if [[ "$window_size" == default ]]; then w=$(( w / 2 )); h=$(( h / 2 )); else
        w="${window_size%x*}"; h="${window_size#*x}"; fi
    ffplay -loglevel error -window_title ffplay_bench -x "$w" -y "$h" "$base.png" \
        >"$WORK/ffplay.out" 2>&1 &
    APP_PID=$!
    id="$(window_of ffplay_bench || true)"
    [[ -n "$id" ]] || { stop_app; echo "no window"; return 0; }
    sleep 2
    grab "$id" "$shot" || true
    stop_app
    cell "$shot" "$base.ppm"
}

gst_still_cell() {
    local size="$1" window_size="$2" base id w h
    local shot="$WORK/gst_still_${size}_${window_size}.ppm"
    base="$(raw_picture "$size")"
    w="${size%x*}"; h="${size#*x}"
    if [[ "$window_size" == default ]]; then w=$(( w / 2 )); h=$(( h / 2 )); else
        w="${window_size%x*}"; h="${window_size#*x}"; fi
    gst-launch-1.0 -q filesrc location="$base.png" ! pngdec ! imagefreeze ! videoscale \
        ! "video/x-raw,width=$w,height=$h" ! videoconvert ! ximagesink >"$WORK/gst.out" 2>&1 &
    APP_PID=$!
    id="$(window_of gst-launch-1.0 || true)"
    [[ -n "$id" ]] || { stop_app; echo "no window"; return 0; }
    sleep 2
    grab "$id" "$shot" || true
    stop_app
    cell "$shot" "$base.ppm"
}

# --- the table ---------------------------------------------------------------------
for size in 1920x1080 2560x1440 3840x2160; do
    sed "s/^/# $size: /" "$(clip_for "$size").txt"
done
row() { printf '%-54s | %-22s | %-22s | %-22s\n' "$@"; }
echo "# luma SSIM / PSNR against the area-scaled ideal (bar 0.99 / 33 dB), bottom" \
     "$LEFT_OUT_ROWS rows left out; VP8 $(( BITRATE / 1000000 )) Mbit/s for player" \
     "($(( BITRATE_4K / 1000000 )) Mbit/s at 3840x2160)"
row "picture in window" "player / preview" "ffplay" "GStreamer videoscale"
row "------------------------------------------------------" "----------------------" \
    "----------------------" "----------------------"
for entry in "1920x1080 default 960x540 (2:1)" "1920x1080 1280x720 (1.5:1)" \
            "1920x1080 700x394 (2.7:1)" "1920x1080 480x270 (4:1)" \
            "2560x1440 default 960x540 (2.7:1)" "3840x2160 default 960x540 (4:1)" \
            "2560x1440 fullscreen 1920x1080 (1.3:1)"; do
    read -r size window label <<<"$entry"
    [[ "$window" == fullscreen ]] && start_window_manager
    row "player $size, window $window $label" "$(player_cell "$size" "$window")" \
        "$(ffplay_cell "$size" "$window")" "$(gst_cell "$size" "$window")"
    stop_window_manager
done
for entry in "1280x720 default 640x360 (2:1)" "1280x720 480x270 (2.7:1)" \
            "1920x1080 default 960x540 (2:1)" "1920x1080 700x394 (2.7:1)"; do
    read -r size window label <<<"$entry"
    row "preview $size, window $window $label" "$(preview_cell "$size" "$window")" \
        "$(ffplay_still_cell "$size" "$window")" "$(gst_still_cell "$size" "$window")"
done
echo
echo "# resized after the last frame, no new frame since, grabbed 0.45 s after the resize"
row "player 1920x1080, default to 700x394" "$(player_cell 1920x1080 700x394 stopped)" "" ""
row "preview 1920x1080, default to 700x394" "$(preview_cell 1920x1080 700x394 stopped)" "" ""
