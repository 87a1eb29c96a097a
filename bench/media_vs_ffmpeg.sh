#!/usr/bin/env bash
# Export speed against the ffmpeg program: the same UYVY AVI recording (captured from the virtual card)
# turned into FFV1 (and H.264 where libx264 is there) by `vistrelctl export` and by `ffmpeg -threads 1`.
# CPU seconds (user + system) of each whole program, best of three interleaved runs, and the ratio.
#
#   bench/media_vs_ffmpeg.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SECONDS_RECORDED=${2:-8}
CTL="$BUILD/app/vistrelctl"
[ -x "$CTL" ] || cmake --build "$BUILD" --target vistrelctl -j2 >/dev/null
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (scripts/install-deps.sh)" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
export VISTREL_PREFIX="$TMP/prefix"
mkdir -p "$VISTREL_PREFIX/windows"
printf '[Zovacap.drv]\nVideoStandard=3\n' >"$VISTREL_PREFIX/windows/system.ini" # PAL: 704x576 (the widest UYVY capture), 25 fps
"$CTL" record --seconds "$SECONDS_RECORDED" --format uyvy --size 704x576 --rate 25000 "$TMP/in.avi" >/dev/null

cpu() { # prints the CPU seconds of one run of the command
    local t
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{printf "%.3f", $1 + $2}' <<<"$t"
}

compare() { # codec name, ffmpeg encoder arguments...
    local codec=$1
    shift
    local best_ours=999999 best_ff=999999 a b
    for _ in 1 2 3; do
        a=$(cpu "$CTL" export "$TMP/in.avi" "$TMP/ours.mkv" --codec "$codec")
        b=$(cpu ffmpeg -y -v error -threads 1 -i "$TMP/in.avi" -threads 1 "$@" "$TMP/ffmpeg.mkv")
        best_ours=$(awk -v x="$a" -v y="$best_ours" 'BEGIN{print (x<y)?x:y}')
        best_ff=$(awk -v x="$b" -v y="$best_ff" 'BEGIN{print (x<y)?x:y}')
    done
    local frames
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$TMP/ours.mkv")
    awk -v c="$codec" -v o="$best_ours" -v f="$best_ff" -v n="$frames" 'BEGIN{
        printf "%-6s %4d frames  ours %.3f s cpu (%.0f fps)  ffmpeg %.3f s cpu (%.0f fps)  ratio ours/ffmpeg %.2f\n",
               c, n, o, n / o, f, n / f, o / f }'
}

compare ffv1 -c:v ffv1 -level 3 -slicecrc 1
if ffmpeg -hide_banner -encoders 2>/dev/null | grep libx264 >/dev/null; then
    compare h264 -c:v libx264 -pix_fmt yuv420p
fi
