#!/usr/bin/env bash
# Movies with odd video time scales, normalised by our own code (the QTNormalise test keeps its
# copies when KESTRANI_KEEP_NORMALISED names a folder), and what ffprobe/ffmpeg say of the copies:
# qt/normalise/normalised.tsv. Needs a built test_containers (make build); run from anywhere.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tests="${KESTRANI_TEST_BINARY:-$root/build/release/tests/test_containers}"
out="$root/tests/media/qt/normalise"
mkdir -p "$out"
cd "$out"
rm -f ./*.mov ./*.mp4 normalised.tsv
FF="ffmpeg -hide_banner -loglevel error -y"
X="-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 12"
B="threads=1:bframes=2:b-adapt=0:direct=none:weightb=0:weightp=0"
$FF -f lavfi -i testsrc2=size=160x120:rate=24000/1001:duration=1 $X -x264-params $B -video_track_timescale 9999 -f mov n2397_ts9999_ipb.mov
$FF -f lavfi -i testsrc2=size=160x120:rate=50:duration=0.6 $X -x264-params threads=1:bframes=0 -video_track_timescale 3333 -f mov n50_ts3333.mov
$FF -f lavfi -i testsrc2=size=160x120:rate=60000/1001:duration=0.6 $X -x264-params threads=1:bframes=0 -video_track_timescale 11111 -f mp4 n5994_ts11111.mp4
$FF -f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=0.6 $X -x264-params $B -video_track_timescale 7777 -f mp4 n2997_ts7777_ipb.mp4

kept="$(mktemp -d)"
trap 'rm -rf "$kept"' EXIT
# The test fails without a record; it still leaves its copies.
KESTRANI_KEEP_NORMALISED="$kept" "$tests" --gtest_filter='QTNormalise.OddTimeScales*' > /dev/null || true

probe() { ffprobe -v error -select_streams v:0 -show_entries "stream=$2" -of csv=p=0 "$1"; }
hashes() { ffmpeg -v error -i "$1" -map 0:v -fps_mode passthrough -f framemd5 - | grep -v '^#' | awk -F, '{print $NF}'; }
{
  echo "# movie	md5 of our normalised copy	ffprobe of the copy: time_base	duration_ts	duration	ffprobe of the original: time_base	duration	copy's frame pts increasing	copy decodes to the original's pictures"
  for f in *.mov *.mp4; do
    c="$kept/$f"
    [ -f "$c" ] || { echo "no normalised copy of $f" >&2; exit 1; }
    pts="$(ffprobe -v error -select_streams v:0 -show_entries frame=pts -of csv=p=0 "$c" | tr -d ',' | awk 'NF == 0 { next } n++ && $1 <= last { bad = 1 } { last = $1 } END { print bad ? "no" : "yes" }')"
    same=no; [ "$(hashes "$c")" = "$(hashes "$f")" ] && same=yes
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "$(md5sum < "$c" | cut -d' ' -f1)" \
      "$(probe "$c" time_base)" "$(probe "$c" duration_ts)" "$(probe "$c" duration)" \
      "$(probe "$f" time_base)" "$(probe "$f" duration)" "$pts" "$same"
  done
} > normalised.tsv
cat normalised.tsv
