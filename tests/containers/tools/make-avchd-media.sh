#!/usr/bin/env bash
# Camcorder-like transport streams for the transport-stream tests, with what
# ffprobe, mediainfo and ffmpeg's own demuxer say of them.
#   tests/containers/tools/make-avchd-media.sh [media-dir]
# Needs ffmpeg (libx264), ffprobe, mediainfo, python3. Output is reproducible
# (threads=1, fixed sources, -fflags +bitexact).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
media=${1:-$here/../../media}
out=$media/ts/avchd
acdir=$media/ts/ac3
mkdir -p "$out" "$acdir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff=(ffmpeg -v error -y -nostdin)

# name size rate interlaced sar audio(ac3|lpcm) channels bitrate hdmv-args
make_clip() {
  local name=$1 size=$2 rate=$3 il=$4 sar=$5 acodec=$6 ch=$7 abr=$8
  shift 8
  local x264="threads=1:keyint=4:bframes=1"
  [[ $il == 1 ]] && x264="$x264:interlaced=1:tff=1"
  local layout=stereo
  [[ $ch == 6 ]] && layout=5.1
  # Camcorders mux at a constant rate; ffmpeg's variable rate puts the first
  # video unit starts far apart in arrival time.
  local mux=()
  [[ -n ${MUXRATE:-} ]] && mux=(-muxrate "$MUXRATE")
  local amap=(-c:a ac3 -b:a "$abr")
  [[ $acodec == lpcm ]] && amap=(-c:a pcm_bluray)
  local dur
  dur=$(python3 -c "print(8/($rate))")
  "${ff[@]}" -f lavfi -i "testsrc=size=$size:rate=$rate:duration=$dur,setsar=$sar" \
    -f lavfi -i "sine=f=440:r=48000:duration=$dur,aformat=channel_layouts=$layout" \
    -c:v libx264 -preset veryfast -crf 42 -pix_fmt yuv420p -x264-params "$x264" \
    "${amap[@]}" -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    "${mux[@]}" -f mpegts -mpegts_m2ts_mode 1 "$tmp/$name.m2ts"
  python3 "$here/avchd_patch.py" "$tmp/$name.m2ts" "$out/$name.m2ts" "$@"
  oracle "$out/$name.m2ts" "$acodec" "$ch"
}

first_dts() {
  ffprobe -v error -select_streams "$1" -show_entries packet=dts_time -of csv=p=0 \
    -read_intervals %+#1 "$2" | grep -v '^$' | head -1 | cut -d, -f1
}

oracle() {
  local f=$1 acodec=$2 ch=$3 base=${1%.m2ts}
  ffprobe -v error -show_programs -show_streams -show_format -of flat "$f" \
    | grep -v '^format.filename=' > "$base.ffprobe.txt"
  mediainfo "$f" | sed 's/^Complete name .*/Complete name : (file)/' > "$base.mediainfo.txt"
  ffprobe -v error -select_streams a -show_entries packet=pts,dts,size -of csv=p=0 "$f" \
    | grep -v '^$' > "$base.audio-packets.csv"
  "${ff[@]}" -i "$f" -map 0:v -c copy -f h264 "$tmp/v.h264"
  local vmd5 amd5 pmd5=""
  vmd5=$(md5sum < "$tmp/v.h264" | cut -d' ' -f1)
  if [[ $acodec == ac3 ]]; then
    "${ff[@]}" -i "$f" -map 0:a -c copy -f ac3 "$tmp/a.bin"
  else
    "${ff[@]}" -i "$f" -map 0:a -c copy -f data "$tmp/a.bin"
    if [[ $ch == 2 ]]; then
      "${ff[@]}" -i "$f" -map 0:a -f s16be "$tmp/a.pcm"
      pmd5=$(md5sum < "$tmp/a.pcm" | cut -d' ' -f1)
    fi
  fi
  amd5=$(md5sum < "$tmp/a.bin" | cut -d' ' -f1)
  {
    echo "video.first_dts_time=$(first_dts v "$f")"
    echo "audio.first_dts_time=$(first_dts a "$f")"
    echo "video.md5=$vmd5"
    echo "video.bytes=$(stat -c %s "$tmp/v.h264")"
    echo "audio.md5=$amd5"
    echo "audio.bytes=$(stat -c %s "$tmp/a.bin")"
    [[ -n $pmd5 ]] && echo "s16be.md5=$pmd5"
    [[ -n $pmd5 ]] && echo "s16be.bytes=$(stat -c %s "$tmp/a.pcm")"
    true
  } > "$base.demux.txt"
}

# HDMV codes: video_format 4 1080i, 5 720p, 6 1080p; frame_rate 3 25, 4 29.97,
# 7 59.94; aspect 3 16:9. AC-3 descriptor: rate code, bit-rate code, channels
# code. LPCM: presentation type (3 stereo, 9 3/2+LFE), frequency 1, bits 1.
make_clip avchd-1080i25-ac3-2ch     1920x1080 25         1 1/1 ac3  2 192k --video-format 4 --frame-rate 3 --ac3 0,10,2
make_clip avchd-1080i2997-ac3-6ch   1920x1080 30000/1001 1 1/1 ac3  6 448k --video-format 4 --frame-rate 4 --ac3 0,15,13
make_clip avchd-1080p25-lpcm-2ch    1920x1080 25         0 1/1 lpcm 2 0    --video-format 6 --frame-rate 3 --lpcm 3,1,1
MUXRATE=4M make_clip avchd-720p5994-lpcm-6ch   1280x720  60000/1001 0 1/1 lpcm 6 0    --video-format 5 --frame-rate 7 --lpcm 9,1,1
make_clip avchd-1440i25-ac3-2ch     1440x1080 25         1 4/3 ac3  2 192k --video-format 4 --frame-rate 3 --ac3 0,10,2

# AC-3 elementary streams at the three sample rates, with ffprobe's frame sizes.
for r in 48000 44100 32000; do
  "${ff[@]}" -f lavfi -i "sine=f=1000:r=$r" -t 0.4 -c:a ac3 -b:a 96k -fflags +bitexact \
    -flags:a +bitexact -f ac3 "$acdir/sine-$r.ac3"
  ffprobe -v error -show_entries packet=size -of csv=p=0 "$acdir/sine-$r.ac3" \
    | grep -v '^$' > "$acdir/sine-$r.packets.csv"
done
# Big-endian ("twos") PCM with the MD5 of ffmpeg's little-endian output of the
# same source, for the byte-order conversion of the PCM decoder.
mkdir -p "$media/ts/pcm"
"${ff[@]}" -f lavfi -i "sine=f=523:r=48000:duration=0.1,aformat=channel_layouts=stereo" \
  -f s16be "$media/ts/pcm/sine-stereo.s16be"
"${ff[@]}" -f lavfi -i "sine=f=523:r=48000:duration=0.1,aformat=channel_layouts=stereo" \
  -f s16le - | md5sum | cut -d' ' -f1 > "$media/ts/pcm/sine-stereo.s16le.md5"
echo "made $(ls "$out"/*.m2ts | wc -l) camcorder-like clips in $out"
