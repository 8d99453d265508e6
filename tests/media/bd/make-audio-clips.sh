#!/usr/bin/env bash
# Short clips with one audio stream of each kind a camcorder or a converter
# writes (AC-3 and LPCM, mono to 7.1, 48 and 96 kHz), for the audio
# attributes that adding a clip to a disc tree gives, and what ffprobe says
# of their audio beside each (<clip>.audio.txt: codec, channels, rate).
#   tests/media/bd/make-audio-clips.sh [media-dir]
# ffmpeg's m2ts muxer writes no per-stream descriptors: the "-hdmv" clips
# have them added by the camcorder patch, the others have none.
# Needs ffmpeg (libx264), ffprobe, python3. Reproducible (threads=1, bitexact).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
media=${1:-$here/..}
out=$media/bd/audio
patch=$media/../containers/tools/avchd_patch.py
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff=(ffmpeg -v error -y -nostdin)

# name codec layout rate [patch arguments]
make_clip() {
  local name=$1 codec=$2 layout=$3 rate=$4
  shift 4
  local audio=(-c:a "$codec")
  [[ $codec == ac3 ]] && audio+=(-b:a 96k)
  local target=$out/$name.m2ts
  [[ $# -gt 0 ]] && target=$tmp/$name.m2ts
  "${ff[@]}" -f lavfi -i "testsrc=size=160x96:rate=50:duration=0.08" \
    -f lavfi -i "sine=f=440:r=$rate:duration=0.08,aformat=channel_layouts=$layout" \
    -c:v libx264 -preset veryfast -crf 45 -pix_fmt yuv420p -x264-params threads=1:keyint=4:bframes=0 \
    "${audio[@]}" -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    -f mpegts -mpegts_m2ts_mode 1 "$target"
  [[ $# -gt 0 ]] && python3 "$patch" "$target" "$out/$name.m2ts" "$@"
  ffprobe -v error -select_streams a -show_entries stream=codec_name,channels,sample_rate \
    -of default=noprint_wrappers=1 "$out/$name.m2ts" > "$out/$name.audio.txt"
}

make_clip ac3-1ch      ac3        mono   48000
make_clip ac3-2ch      ac3        stereo 48000
make_clip ac3-6ch      ac3        5.1    48000
make_clip lpcm-1ch     pcm_bluray mono   48000
make_clip lpcm-2ch     pcm_bluray stereo 48000
make_clip lpcm-6ch     pcm_bluray 5.1    48000
make_clip lpcm-8ch     pcm_bluray 7.1    48000
make_clip lpcm-2ch-96k pcm_bluray stereo 96000
# AC-3 descriptor: 48 kHz, 96 kbit/s, mono; LPCM: mono, 48 kHz, 16 bits.
make_clip ac3-1ch-hdmv  ac3        mono  48000 --video-format 0 --frame-rate 6 --ac3 0,6,1
make_clip lpcm-1ch-hdmv pcm_bluray mono  48000 --video-format 0 --frame-rate 6 --lpcm 1,1,1
echo "made $(ls "$out"/*.m2ts | wc -l) audio clips in $out"
