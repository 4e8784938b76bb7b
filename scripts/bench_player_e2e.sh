#!/usr/bin/env bash
# End-to-end benchmark of the host -> player video path: VP8, 1920x1080 unless
# --size says otherwise, under a private Xvfb.
#
# The host is tools/replay/stream_replay: the sender's test picture with
# fresh noise over its colour bars, encoded up front by the sender's own encoder and
# settings (real-time libvpx, constant bit rate), then streamed as the sender
# streams: one frame per interval, fragments of 1400 bytes, each frame spread
# over 3/4 of the interval (the sender's default) or sent as one burst (the
# sender's --burst). The clip is 4 s long and
# starts over at its keyframe, so a keyframe of a few hundred kilobytes comes
# every 4 s; a KFRQ also restarts it at the keyframe. The sender itself
# encodes in real time and cannot keep 1920x1080 at 30 fps on this machine
# (--sender-check shows what it reaches with the same picture).
#
# For each run the script measures, for player:
#   sock drops   datagrams the kernel dropped at player's socket (its receive
#                buffer was full): every one leaves a frame incomplete
#   drop lines   "[VideoReceiver] Dropped frame" lines on player's stderr
#   KFRQ         keyframe requests that reached the host
#   shown        pictures that reached the screen over pictures sent, read by
#                tools/screen_watch/screen_watch from one row of the window
#                every ~1 ms
#   latency      from a frame's first datagram leaving the host to its
#                picture number on screen: median and 90th percentile
#   passes/s     main-loop passes a second, counted from outside as the
#                SDL_Delay(1) sleeps of player's main thread (perf stat)
#   CPU          player's utime+stime over the run, per second of stream
#   RSS          player's peak resident set (VmHWM)
# A run is clean with no socket drop, no drop line, no KFRQ and no frame the
# host sent late.
#
# Phases: idle (window open, nothing arriving); a climb over frame rates and
# bit rates with the default build (512 datagrams per pass), paced; the
# realistic streams in bursts with player and with the same build's
# bench/player_per_pass reading one datagram per pass;
# optionally bench_player_loop (render() cost and loop passes in-process),
# the sender check, and after each climb run the bare loop (bench/bare_loop:
# the same clip decoded, converted and shown at the same rate on one thread,
# no network) with the player's CPU per shown frame divided by the loop's.
# With --gstreamer, each climb run is followed by the same run into a stock
# GStreamer pipeline (udpsrc with a 4 MiB buffer, rtpvp8depay, vp8dec,
# videoconvert, ximagesink sync=false, a window the size of the picture):
# the same frames at the same pace as RTP (stream_replay --rtp), watched
# the same way, and the player's latency, CPU and peak RSS divided by its.
# When player's window is smaller than the stream, GStreamer scales to the
# same size (videoscale to the window player had in the run before), so
# both do the same work. --display WxH sets the X server's screen: at
# 3840x2160 player's window is a 1920x1080 stream's own size and neither
# viewer scales. Each stream the climb lists more than once gives the
# medians of its runs, player's over GStreamer's, at the end of the climb.
# With --vs DIR, another build of player (a build folder, or a source tree
# built into DIR/build-pbench-vs) runs the --vs-streams against this one,
# the two builds taking turns run by run (which goes first alternates too),
# and stream_verdict prints each figure's median per build and the ratio
# this build / the other (after / before when DIR is the older tree), with
# the range of the ratios of runs taken in turn. --vs alone runs only the
# idle phase and the comparison; --climb or --compare bring theirs back.
# --renderer NAME starts every player with SDL_RENDER_DRIVER=NAME (opengl,
# software, ...); the default is SDL's own choice, the GL renderer on Mesa
# llvmpipe under Xvfb. (llvmpipe's threads still run in player under the
# software renderer, if less: it takes the picture's drawing out of Mesa,
# not all of Mesa's work.)
# --busy-core keeps a busy loop running beside every run, taking one core,
# as another program on a shared machine would.
#
# Usage: scripts/bench_player_e2e.sh [--build DIR] [--seconds S]
#            [--size WxH] [--climb "FPS:BITRATE ..."] [--compare "FPS:BITRATE ..."]
#            [--climb-burst] [--cache DIR] [--loop-bench] [--sender-check] [--bare-loop]
#            [--gstreamer] [--vs DIR] [--vs-streams "[WxH@]FPS:BITRATE ..."]
#            [--vs-runs N] [--renderer NAME] [--display WxH] [--busy-core]
# Defaults: build-pbench, 10 s a run, a 1920x1080 stream on a 1920x1080
#   display (player's first window fits the stream into half of it: 960x540
#   for 1920x1080 and 1280x720 streams alike),
#   climb "30:4000000 30:8000000 60:8000000 60:12000000 60:16000000",
#   compare "30:4000000 30:8000000 60:12000000", clips cached in /tmp/talvek_bench_clips,
#   vs-streams "1280x720@30:4000000 1920x1080@60:12000000" (no size: --size's),
#   3 runs of each build per stream.
# Missing builds are configured (Release) and built with 2 jobs.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-pbench"
RUN_SECONDS=10
CLIMB="30:4000000 30:8000000 60:8000000 60:12000000 60:16000000"
COMPARE="30:4000000 30:8000000 60:12000000"
CLIMB_MODE="paced"
CACHE="/tmp/talvek_bench_clips"
LOOP_BENCH=0
SENDER_CHECK=0
BARE_LOOP=0
DISPLAY_SIZE=1920x1080
GSTREAMER=0
VS=""
VS_STREAMS="1280x720@30:4000000 1920x1080@60:12000000"
VS_RUNS=3
RENDERER=""
BUSY_CORE=0
CLIMB_SET=0
COMPARE_SET=0
WIDTH=1920
HEIGHT=1080

while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) BUILD="$(realpath -m "$2")"; shift 2 ;;
        --seconds) RUN_SECONDS="$2"; shift 2 ;;
        --size) WIDTH="${2%x*}"; HEIGHT="${2#*x}"; shift 2 ;;
        --display) DISPLAY_SIZE="$2"; shift 2 ;;
        --climb) CLIMB="$2"; CLIMB_SET=1; shift 2 ;;
        --compare) COMPARE="$2"; COMPARE_SET=1; shift 2 ;;
        --climb-burst) CLIMB_MODE="burst"; shift ;;
        --cache) CACHE="$(realpath -m "$2")"; shift 2 ;;
        --loop-bench) LOOP_BENCH=1; shift ;;
        --sender-check) SENDER_CHECK=1; shift ;;
        --bare-loop) BARE_LOOP=1; shift ;;
        --gstreamer) GSTREAMER=1; shift ;;
        --vs) VS="$(realpath -m "$2")"; shift 2 ;;
        --vs-streams) VS_STREAMS="$2"; shift 2 ;;
        --vs-runs) VS_RUNS="$2"; shift 2 ;;
        --renderer) RENDERER="$2"; shift 2 ;;
        --busy-core) BUSY_CORE=1; shift ;;
        -h|--help) sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

if [[ -n "$VS" ]]; then
    (( CLIMB_SET )) || CLIMB=""
    (( COMPARE_SET )) || COMPARE=""
fi

# Built every time (a no-op when nothing changed): a binary left from an
# older tree would be measured in its place.
build_targets() {
    local dir="$1"; shift
    cmake -S "$ROOT" --preset bench -B "$dir" >/dev/null
    cmake --build "$dir" -j2 --target "$@" >/dev/null
}
build_targets "$BUILD" player player_per_pass sender stream_replay screen_watch stream_verdict \
    bench_player_loop bare_loop

# The other build for --vs: a build folder is brought up to date as it is; a
# source tree gets a folder of its own, configured as this one.
VS_BUILD=""
if [[ -n "$VS" ]]; then
    if [[ -f "$VS/CMakeCache.txt" ]]; then
        VS_BUILD="$VS"
    elif [[ -f "$VS/CMakeLists.txt" && -d "$VS/player" ]]; then
        VS_BUILD="$VS/build-pbench-vs"
        cmake -S "$VS" -B "$VS_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DTALVEK_BUILD_TESTS=OFF >/dev/null
    else
        echo "--vs $VS: neither a build folder nor a source tree" >&2
        exit 2
    fi
    cmake --build "$VS_BUILD" -j2 --target player >/dev/null
fi

# The peer's packages, on a machine that lacks them (the tests never need them).
if (( GSTREAMER )) && ! command -v gst-launch-1.0 >/dev/null 2>&1; then
    echo "# installing GStreamer for the peer runs"
    SUDO=""
    [[ "$(id -u)" -eq 0 ]] || SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-x \
        >/dev/null
fi

REPLAY="$BUILD/tools/replay/stream_replay"
WATCH="$BUILD/tools/screen_watch/screen_watch"
VERDICT="$BUILD/tools/verdict/stream_verdict"
mkdir -p "$CACHE"
WORK="$(mktemp -d /tmp/bench_player_e2e.XXXXXX)"
XVFB_PID=""
PLAYER_PID=""
WATCH_PID=""
GST_PID=""
BUSY_PID=""
cleanup() {
    for p in "$WATCH_PID" "$PLAYER_PID" "$GST_PID" "$XVFB_PID" "$BUSY_PID"; do
        if [[ -n "$p" ]]; then kill "$p" 2>/dev/null || true; fi
    done
    if [[ -n "${BENCH_KEEP_WORK:-}" ]]; then echo "# files kept in $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# --- a private display, 1920x1080 like the host's unless --display says -------
# shellcheck source=scripts/lib_xvfb.sh
source "$ROOT/scripts/lib_xvfb.sh"
XVFB_SCREEN="${DISPLAY_SIZE}x24" start_private_xvfb "$WORK/xvfb.log" -noreset || exit 1

CLK_TCK="$(getconf CLK_TCK)"
HAVE_PERF=0
if command -v perf >/dev/null 2>&1 &&
   perf stat -e syscalls:sys_enter_clock_nanosleep -x, true >/dev/null 2>&1; then
    HAVE_PERF=1
fi

# shellcheck source=scripts/lib_net.sh
source "$ROOT/scripts/lib_net.sh"
socket_drops() { local f; f="$(udp_socket_fields "$1")"; echo "${f%% *}"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# Starts player ($1 = build dir, or one-per-pass for this build's player
# reading one datagram a pass; $2 = its host port) and waits for its socket.
start_player() {
    local build="$1" host_port="$2" attempt
    local program=("$build/player/player")
    [[ "$build" == one-per-pass ]] && program=("$BUILD/bench/player_per_pass" 1)
    for attempt in 1 2; do
        PORT="$(free_port)"
        # An empty SDL_RENDER_DRIVER leaves SDL its own choice.
        SDL_RENDER_DRIVER="$RENDERER" "${program[@]}" --port "$PORT" \
            --parent-port "$host_port" --width "$WIDTH" --height "$HEIGHT" --username bench \
            >"$WORK/player.out" 2>"$WORK/player.err" &
        PLAYER_PID=$!
        for _ in $(seq 200); do
            grep -q "Listening on UDP port" "$WORK/player.out" 2>/dev/null && return 0
            kill -0 "$PLAYER_PID" 2>/dev/null || break
            sleep 0.05
        done
        # Seen once in a long series, with nothing logged: said, and tried again.
        local status="still running"
        if ! kill -0 "$PLAYER_PID" 2>/dev/null; then
            wait "$PLAYER_PID" 2>/dev/null && status="exited 0" || status="exited $?"
        fi
        echo "# player did not start (attempt $attempt, $status):" >&2
        sed 's/^/#   /' "$WORK/player.out" "$WORK/player.err" >&2
        stop_player
    done
    exit 1
}

stop_player() {
    kill -TERM "$PLAYER_PID" 2>/dev/null || true  # SDL turns it into a quit: orderly exit
    wait "$PLAYER_PID" 2>/dev/null || true
    PLAYER_PID=""
}

# Main-thread SDL_Delay sleeps over $2 seconds: one per loop pass.
count_passes() {
    if (( HAVE_PERF )); then
        perf stat -x, -t "$1" -e syscalls:sys_enter_clock_nanosleep -o "$WORK/perf.txt" \
            sleep "$2" >/dev/null 2>&1 || true
        awk -F, '/clock_nanosleep/ { print $1; exit }' "$WORK/perf.txt"
    else
        sleep "$2"
        echo "-"
    fi
}

# --- the bare loop ------------------------------------------------------------
# $1 fps, $2 bit rate, $3 the player's result line for the same stream: the
# bare loop shows the same clip at the same rate, and the player's CPU per
# shown frame is divided by the loop's.
bare_loop_run() {
    local fps="$1" bitrate="$2" line="$3" bare
    bare="$("$BUILD/bench/bare_loop" --width "$WIDTH" --height "$HEIGHT" --fps "$fps" \
        --bitrate "$bitrate" --frames "$((fps * RUN_SECONDS))" --clip-cache "$CACHE" --paced 1)"
    printf '#   %s\n' "${bare//$'\n'/$'\n'#   }"
    "$VERDICT" bare "$RUN_SECONDS" "$line" "$bare"
}

# --- idle ----------------------------------------------------------------------
idle_run() {
    local build="$1" label="$2" t0 t1 passes
    start_player "$build" "$(free_port)"
    sleep 6  # the audio bar shows for the first 5 s
    t0="$(cpu_ticks "$PLAYER_PID")"
    passes="$(count_passes "$PLAYER_PID" 5)"
    t1="$(cpu_ticks "$PLAYER_PID")"
    printf '%-10s %8s %10.3f %10s\n' "$label" \
        "$(awk -v p="$passes" 'BEGIN { if (p == "-") print "-"; else printf "%.0f", p / 5 }')" \
        "$(awk -v d="$((t1 - t0))" -v t="$CLK_TCK" 'BEGIN { print d / t / 5 }')" \
        "$(( $(peak_rss_kib "$PLAYER_PID") / 1024 ))"
    stop_player
}

# The watcher on the window titled $1, for the run and a few seconds more.
start_watch() {
    "$WATCH" --title "$1" --seconds "$((RUN_SECONDS + 4))" >"$WORK/watch.txt" \
        2>"$WORK/watch.err" &
    WATCH_PID=$!
}

stop_watch() {
    kill "$WATCH_PID" 2>/dev/null || true
    wait "$WATCH_PID" 2>/dev/null || true
    WATCH_PID=""
}

# "frames KFRQ late" from stream_replay's summary line; fails without one.
replay_counts() {
    local summary
    summary="$(grep '^\[Replay\] done:' "$WORK/replay.out" || true)"
    [[ -n "$summary" ]] || { echo "stream_replay failed:" >&2; cat "$WORK/replay.out" >&2; return 1; }
    sed -E 's/.*done: ([0-9]+) frames.* ([0-9]+) KFRQ, ([0-9]+) late.*/\1 \2 \3/' <<<"$summary"
}

# --- one streamed run ------------------------------------------------------------
# $1 build dir, $2 fps, $3 bit rate, $4 burst or paced. Prints one result line.
stream_run() {
    local build="$1" fps="$2" bitrate="$3" burst=""
    [[ "$4" == burst ]] && burst="--burst"
    local host_port t0 t1 x0 x1 d0 d1 passes_file rss
    host_port="$(free_port)"
    start_player "$build" "$host_port"
    start_watch "Stream: bench"
    sleep 1
    d0="$(socket_drops "$PORT")"
    t0="$(cpu_ticks "$PLAYER_PID")"
    x0="$(cpu_ticks "$XVFB_PID")"
    passes_file="$WORK/passes.txt"
    ( count_passes "$PLAYER_PID" "$RUN_SECONDS" >"$passes_file" ) &
    local counter=$!
    # shellcheck disable=SC2086
    "$REPLAY" --port "$PORT" --listen-port "$host_port" --width "$WIDTH" --height "$HEIGHT" \
        --fps "$fps" --bitrate "$bitrate" --seconds "$RUN_SECONDS" $burst --clip-cache "$CACHE" \
        --log "$WORK/sends.txt" >"$WORK/replay.out" 2>&1
    t1="$(cpu_ticks "$PLAYER_PID")"
    x1="$(cpu_ticks "$XVFB_PID")"
    wait "$counter" || true
    sleep 0.5
    d1="$(socket_drops "$PORT")"
    rss="$(peak_rss_kib "$PLAYER_PID")"
    stop_watch
    # Its window as the watcher last read it, for the peer's run after it.
    sed -n 's/^screen_watch: window \([0-9]*x[0-9]*\)$/\1/p' "$WORK/watch.err" | tail -n 1 \
        >"$WORK/player_window"
    stop_player

    local counts kfrq late frames droplines
    counts="$(replay_counts)" || exit 1
    read -r frames kfrq late <<<"$counts"
    droplines="$(grep -c 'Dropped frame' "$WORK/player.err" || true)"

    # Pictures seen on screen against the frames that carried them: for each
    # number the watcher saw, the latest send of that picture before it.
    local shown lat50 lat90
    read -r shown lat50 lat90 < <("$VERDICT" latency "$WORK/sends.txt" "$WORK/watch.txt")

    "$VERDICT" run fps="$fps" bitrate="$bitrate" sent="$frames" sockdrops="$((d1 - d0))" \
        droplines="$droplines" kfrq="$kfrq" late="$late" shown="$shown" lat50="${lat50:-0}" \
        lat90="${lat90:-0}" passes="$(cat "$passes_file")" seconds="$RUN_SECONDS" \
        cpu_ticks="$((t1 - t0))" x_ticks="$((x1 - x0))" ticks_per_s="$CLK_TCK" rss_kib="$rss"
}

# --- the same run into GStreamer ----------------------------------------------------
# $1 fps, $2 bit rate, $3 burst or paced. Prints one result line in
# stream_run's columns; drop lines and passes do not apply ("-").
gst_run() {
    local fps="$1" bitrate="$2" burst=""
    [[ "$3" == burst ]] && burst="--burst"
    local port t0 t1 x0 x1 d0 d1 rss
    port="$(free_port)"
    # Scaled to player's window when that is smaller, as player shows it.
    local scale=() window
    window="$(cat "$WORK/player_window" 2>/dev/null || true)"
    if [[ -n "$window" && "$window" != "${WIDTH}x${HEIGHT}" ]]; then
        scale=(videoscale ! "video/x-raw,width=${window%x*},height=${window#*x}" !)
    fi
    gst-launch-1.0 -q udpsrc address=127.0.0.1 port="$port" buffer-size=4194304 \
        caps="application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=96" \
        ! rtpvp8depay ! vp8dec ! "${scale[@]}" videoconvert ! ximagesink sync=false \
        >"$WORK/gst.out" 2>&1 &
    GST_PID=$!
    for _ in $(seq 100); do
        [[ -n "$(udp_socket_fields "$port")" ]] && break
        sleep 0.05
    done
    [[ -n "$(udp_socket_fields "$port")" ]] ||
        { echo "gst-launch-1.0 did not open its socket:" >&2; cat "$WORK/gst.out" >&2; exit 1; }
    # Its window opens with the first picture, so the watcher starts first.
    start_watch "gst-launch-1.0"
    sleep 1
    d0="$(socket_drops "$port")"
    t0="$(cpu_ticks "$GST_PID")"
    x0="$(cpu_ticks "$XVFB_PID")"
    # shellcheck disable=SC2086
    "$REPLAY" --rtp --port "$port" --width "$WIDTH" --height "$HEIGHT" --fps "$fps" \
        --bitrate "$bitrate" --seconds "$RUN_SECONDS" $burst --clip-cache "$CACHE" \
        --log "$WORK/sends.txt" >"$WORK/replay.out" 2>&1
    t1="$(cpu_ticks "$GST_PID")"
    x1="$(cpu_ticks "$XVFB_PID")"
    sleep 0.5
    d1="$(socket_drops "$port")"
    rss="$(peak_rss_kib "$GST_PID")"
    stop_watch
    kill -INT "$GST_PID" 2>/dev/null || true
    wait "$GST_PID" 2>/dev/null || true
    GST_PID=""

    local counts frames kfrq late shown lat50 lat90
    counts="$(replay_counts)" || exit 1
    read -r frames kfrq late <<<"$counts"
    read -r shown lat50 lat90 < <("$VERDICT" latency "$WORK/sends.txt" "$WORK/watch.txt")
    "$VERDICT" run fps="$fps" bitrate="$bitrate" sent="$frames" sockdrops="$((d1 - d0))" \
        droplines=- kfrq="$kfrq" late="$late" shown="$shown" lat50="${lat50:-0}" \
        lat90="${lat90:-0}" passes=- seconds="$RUN_SECONDS" cpu_ticks="$((t1 - t0))" \
        x_ticks="$((x1 - x0))" ticks_per_s="$CLK_TCK" rss_kib="$rss"
}

# The player's line ($1) against GStreamer's ($2): latency, CPU and peak RSS.
peer_ratios() { "$VERDICT" peer GStreamer "$1" "$2"; }

header() {
    printf '%4s %6s %6s %7s %6s %5s %4s %11s %6s %6s %8s %7s %6s %5s  %s\n' \
        fps Mbit/s frames sockdrp dropln KFRQ late shown/sent lat50 lat90 passes/s \
        cpu_s/s Xvfb RSSMi verdict
}

echo "# player end-to-end: ${WIDTH}x${HEIGHT} VP8, ${RUN_SECONDS} s a run; Xvfb $DISPLAY" \
     "(pid $XVFB_PID, screen $DISPLAY_SIZE); SDL_RENDER_DRIVER=${RENDERER:-(unset)}"
if (( BUSY_CORE )); then
    ( while :; do :; done ) &
    BUSY_PID=$!
    echo "# a busy loop on one core beside every run (pid $BUSY_PID)"
fi
echo "# $(nproc) CPUs; load average at start: $(cut -d' ' -f1-3 /proc/loadavg);" \
     "socket buffer rmem_default $(cat /proc/sys/net/core/rmem_default) B;" \
     "passes counted with perf: $([[ $HAVE_PERF == 1 ]] && echo yes || echo no)"

# Encoding is not part of any measurement: every clip is made first.
configs="$(tr ' ' '\n' <<<"$CLIMB $COMPARE" | sort -u | tr '\n' ' ')"
for c in $configs; do
    "$REPLAY" --encode-only --width "$WIDTH" --height "$HEIGHT" --fps "${c%%:*}" \
        --bitrate "${c##*:}" --clip-cache "$CACHE" | sed "s/^/# ${c%%:*} fps ${c##*:} bit\/s: /"
done

# --vs streams: "[WxH@]FPS:BITRATE"; vs_stream sets WIDTH, HEIGHT, FPS and
# BITRATE from one, the size falling back to --size's.
SIZE_WIDTH="$WIDTH"
SIZE_HEIGHT="$HEIGHT"
vs_stream() {
    local size="" rate="${1#*@}"
    [[ "$1" == *@* ]] && size="${1%@*}"
    WIDTH="${size%x*}"; HEIGHT="${size#*x}"
    [[ -n "$size" ]] || { WIDTH="$SIZE_WIDTH"; HEIGHT="$SIZE_HEIGHT"; }
    FPS="${rate%%:*}"; BITRATE="${rate##*:}"
}
if [[ -n "$VS" ]]; then
    for stream_arg in $VS_STREAMS; do
        vs_stream "$stream_arg"
        "$REPLAY" --encode-only --width "$WIDTH" --height "$HEIGHT" --fps "$FPS" \
            --bitrate "$BITRATE" --clip-cache "$CACHE" |
            sed "s/^/# ${WIDTH}x${HEIGHT} $FPS fps $BITRATE bit\/s: /"
    done
    WIDTH="$SIZE_WIDTH"; HEIGHT="$SIZE_HEIGHT"
fi
echo

echo "## idle: window open, no datagrams (after the audio bar has hidden)"
printf '%-10s %8s %10s %10s\n' build passes/s cpu_s/s RSSMiB
idle_run "$BUILD" "512/pass"
[[ -n "$COMPARE" ]] && idle_run one-per-pass "1/pass"
[[ -n "$VS" ]] && idle_run "$VS_BUILD" "other"
echo

if [[ -n "$CLIMB" ]]; then
echo "## climb, $(basename "$BUILD") (512 datagrams per pass), frames $CLIMB_MODE"
header
best=""
PEER_RUNS_FILE="$WORK/peer_runs.txt"
: >"$PEER_RUNS_FILE"
for c in $CLIMB; do
    line="$(stream_run "$BUILD" "${c%%:*}" "${c##*:}" "$CLIMB_MODE")"
    echo "$line"
    (( BARE_LOOP )) && bare_loop_run "${c%%:*}" "${c##*:}" "$line"
    if (( GSTREAMER )); then
        gst_line="$(gst_run "${c%%:*}" "${c##*:}" "$CLIMB_MODE")"
        echo "gst: $gst_line  ($(cat "$WORK/player_window") window, stream ${WIDTH}x${HEIGHT})"
        peer_ratios "$line" "$gst_line"
        stream="${WIDTH}x${HEIGHT}@$c"
        printf '%s this %s\n%s other %s\n' "$stream" "$line" "$stream" "$gst_line" >>"$PEER_RUNS_FILE"
    fi
    [[ "$line" == *" clean" ]] && best="${c%%:*} fps at $(awk -v b="${c##*:}" 'BEGIN { print b / 1e6 }') Mbit/s"
done
echo "# highest clean: ${best:-none}"
if (( GSTREAMER )) && [[ "$(tr ' ' '\n' <<<"$CLIMB" | sort | uniq -d)" ]]; then
    echo
    echo "## medians, player (this) / GStreamer (other), per stream; per pair: the range of run-by-run ratios"
    "$VERDICT" versus "$PEER_RUNS_FILE"
fi
echo
fi

if [[ -n "$COMPARE" ]]; then
    echo "## frames in bursts: 512 datagrams per pass against one (bench/player_per_pass 1)"
    header
    for c in $COMPARE; do
        printf '512: '; stream_run "$BUILD" "${c%%:*}" "${c##*:}" burst
        printf '  1: '; stream_run one-per-pass "${c%%:*}" "${c##*:}" burst
    done
    echo
fi

if [[ -n "$VS" ]]; then
    echo "## this build ($BUILD) against the other ($VS_BUILD), frames $CLIMB_MODE," \
         "SDL_RENDER_DRIVER=${RENDERER:-(unset)}; $VS_RUNS runs of each, in turn"
    header
    VS_RUNS_FILE="$WORK/vs_runs.txt"
    : >"$VS_RUNS_FILE"
    for i in $(seq "$VS_RUNS"); do
        for stream_arg in $VS_STREAMS; do
            vs_stream "$stream_arg"
            # Odd rounds start with this build, even ones with the other.
            order="this other"
            (( i % 2 )) || order="other this"
            for side in $order; do
                build="$BUILD"
                [[ "$side" == other ]] && build="$VS_BUILD"
                line="$(stream_run "$build" "$FPS" "$BITRATE" "$CLIMB_MODE")"
                echo "# ${WIDTH}x${HEIGHT}@$FPS:$BITRATE $side"
                echo "$line"
                echo "${WIDTH}x${HEIGHT}@$FPS:$BITRATE $side $line" >>"$VS_RUNS_FILE"
            done
        done
    done
    WIDTH="$SIZE_WIDTH"; HEIGHT="$SIZE_HEIGHT"
    echo
    echo "## medians, this build / the other (per pair: the range of run-by-run ratios)"
    "$VERDICT" versus "$VS_RUNS_FILE"
    echo
fi

if (( LOOP_BENCH )); then
    echo "## bench_player_loop (render() cost, loop passes in-process)"
    "$BUILD/bench/bench_player_loop" --clip-cache="$CACHE"
    [[ -n "$COMPARE" ]] && "$BUILD/bench/bench_player_loop" --clip-cache="$CACHE" \
        --datagrams-per-pass=1 --benchmark_filter=loop_
    echo
fi

if (( SENDER_CHECK )); then
    echo "## the sender's own real-time encoder with the same picture, ${WIDTH}x${HEIGHT} at 30 fps"
    "$REPLAY" --write-y4m "$WORK/clip.y4m" --width "$WIDTH" --height "$HEIGHT" --fps 30 --pictures 60
    "$BUILD/tools/sender/sender" player --port "$(free_port)" --width "$WIDTH" --height "$HEIGHT" \
        --fps 30 --bitrate 8000000 --seconds 5 --burst --input "$WORK/clip.y4m" --quiet |
        grep 'done:' | sed 's/^/# /'
    echo "# (150 frames due in 5 s: the time above says how far behind real time it fell)"
    echo
fi

echo "# columns: sockdrp = datagrams dropped at player's socket; dropln = drop lines;"
echo "#   shown/sent = pictures seen on screen / frames sent; lat50/lat90 = ms from a frame's"
echo "#   first datagram to its picture on screen; passes/s = main-loop passes a second;"
echo "#   cpu_s/s = player CPU seconds per second; Xvfb = X server CPU; RSSMi = peak RSS MiB"
echo "# load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
