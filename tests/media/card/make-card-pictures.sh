#!/usr/bin/env bash
# Regenerates the card's pictures: two small JPEGs from ffmpeg's test pattern,
# each with an EXIF capture date, the first with an EXIF thumbnail. Needs ffmpeg (scripts/install-deps.sh --media).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1 -bitexact -q:v 5 "$tmp/a.jpg"
ffmpeg -v error -f lavfi -i smptebars=size=320x240:rate=1 -frames:v 1 -bitexact -q:v 5 "$tmp/b.jpg"
ffmpeg -v error -i "$tmp/a.jpg" -vf scale=160:120 -bitexact -q:v 8 "$tmp/a-thumb.jpg"
python3 "$here/exif-date.py" "$tmp/a.jpg" "$here/picture-a.jpg" "2009:06:04 10:15:00" "$tmp/a-thumb.jpg"
python3 "$here/exif-date.py" "$tmp/b.jpg" "$here/picture-b.jpg" "2009:06:04 10:16:30"
