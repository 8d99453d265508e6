#!/usr/bin/env bash
# Builds the fixture card in DEST from the files of tests/media: a camcorder's
# AVCHD tree with two clips and their play-list and clip-information files,
# DCIM pictures (two of them named alike in two series) with EXIF dates, a
# QuickTime movie, a text file and a hidden file. File times are fixed (UTC).
#   make-card.sh DEST
set -euo pipefail
media="$(cd "$(dirname "$0")/.." && pwd)"
dest="$1"
mkdir -p "$dest/AVCHD/BDMV/STREAM" "$dest/AVCHD/BDMV/PLAYLIST" "$dest/AVCHD/BDMV/CLIPINF" \
         "$dest/DCIM/100CANON" "$dest/DCIM/101CANON" "$dest/MISC"
bdmv="$dest/AVCHD/BDMV"
cp "$media/ts/avchd/avchd-720p5994-lpcm-6ch.m2ts" "$bdmv/STREAM/00000.MTS"
cp "$media/ts/avchd/avchd-1080p25-lpcm-2ch.m2ts" "$bdmv/STREAM/00001.MTS"
cp "$media/bd/movie/00001.mpls" "$bdmv/PLAYLIST/00000.MPL"
cp "$media/bd/movie/00001.clpi" "$bdmv/CLIPINF/00000.CPI"
cp "$media/bd/movie/00002.clpi" "$bdmv/CLIPINF/00001.CPI"
cp "$media/bd/empty/index.bdmv" "$bdmv/INDEX.BDM"
cp "$media/bd/empty/MovieObject.bdmv" "$bdmv/MOVIEOBJ.BDM"
cp "$media/card/picture-a.jpg" "$dest/DCIM/100CANON/IMG_0001.JPG"
cp "$media/card/picture-b.jpg" "$dest/DCIM/101CANON/IMG_0001.JPG"
cp "$media/movies/mov_320x240_pcm_s16be_twos.mov" "$dest/DCIM/100CANON/MVI_0002.MOV"
printf 'card notes\n' > "$dest/DCIM/100CANON/NOTES.TXT"
printf 'resource fork\n' > "$dest/DCIM/100CANON/._IMG_0001.JPG"
printf 'camera settings\n' > "$dest/MISC/SETTINGS.DAT"
# 21:30 UTC on 3 June is 23:30 in Paris: the evening's clip belongs to the 3rd there.
TZ=UTC touch -d '2009-06-03 21:30:00' "$bdmv/STREAM/00000.MTS"
TZ=UTC touch -d '2009-06-04 08:00:00' "$bdmv/STREAM/00001.MTS"
TZ=UTC touch -d '2009-06-04 08:15:00' "$dest/DCIM/100CANON/IMG_0001.JPG"
TZ=UTC touch -d '2009-06-04 08:16:30' "$dest/DCIM/101CANON/IMG_0001.JPG"
TZ=UTC touch -d '2009-06-05 12:00:00' "$dest/DCIM/100CANON/MVI_0002.MOV"
