#!/usr/bin/env bash
# Makes the filmstrip tests' clip: six seconds of 320x180 at 25 frames per
# second with an intra picture every second, so the filmstrip task (which
# writes intra pictures) has several frames to write. Debian's ffmpeg and
# libx264 with threads=1, as every clip of tests/media; ffprobe's answer
# (with picture types) is kept beside it.
#
# Usage: bash tests/media/filmstrip/make-clip.sh
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")"
clip=m2ts_320x180_6s_keyint25.m2ts
ffmpeg -hide_banner -nostdin -nostats -loglevel error -y -threads 1 \
  -f lavfi -i "testsrc2=s=320x180:r=25:d=6" \
  -c:v libx264 -x264-params "threads=1:scenecut=0:weightp=0:bframes=0:keyint=25:min-keyint=25:crf=34" -pix_fmt yuv420p \
  -fflags +bitexact -flags:v +bitexact -map_metadata -1 -f mpegts -mpegts_m2ts_mode 1 "$clip"
ffprobe -v error -print_format json -show_format -show_streams -show_entries frame=pict_type,key_frame,pts_time \
  "$clip" > "${clip%.*}.ffprobe.json"
