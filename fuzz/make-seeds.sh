#!/usr/bin/env bash
# Seed corpora of the fuzz targets, cut from tests/media: fuzz/make-seeds.sh <folder>.
# Inputs are kept short (the head of each clip) so that executions stay fast.
set -euo pipefail
out=${1:?usage: make-seeds.sh <folder>}
media="$(cd "$(dirname "$0")/../tests/media" && pwd)"
mkdir -p "$out"/{ts,qt_atoms,qt_demux,nal,h264,adpcm,wav,helper_message}

seed() {  # seed <corpus> <name> <prefix as printf escapes> <file> <bytes>
  { printf "$3"; head -c "$5" "$4"; } > "$out/$1/$2"
}

for f in "$media"/ts/*.m2ts "$media"/ts/*.ts "$media"/fields/*.m2ts; do
  [ -f "$f" ] && seed ts "$(basename "$f")" "" "$f" $((192 * 256))
done
for f in "$media"/qt/*.mov "$media"/qt/*.mp4 "$media"/movies/*.mov "$media"/movies/*.mp4; do
  seed qt_atoms "$(basename "$f")" "" "$f" 1000000
  seed qt_demux "$(basename "$f")" "" "$f" 1000000
done
for f in "$media"/h264/*.264 "$media"/fields/*.264; do
  seed nal "$(basename "$f")" '\x00' "$f" 16384
  seed h264 "$(basename "$f")" "" "$f" 6000
done

# The ADPCM target reads channels and block align in front of the data; the WAV target channels,
# bits, rate and frame rate in front of the file.
for f in "$media"/qt/adpcm-ima.wav "$media"/movies/adpcm_ima_wav_stereo.wav; do
  body=$(mktemp)
  at=$(grep -obUa data "$f" | head -1 | cut -d: -f1)
  tail -c +$((at + 9)) "$f" > "$body"  # the samples after the "data" chunk's size
  seed adpcm "stereo-1024-$(basename "$f")" '\x02\x00\x04' "$body" 8192
  seed adpcm "mono-512-$(basename "$f")" '\x01\x00\x02' "$body" 4096
  rm -f "$body"
  seed wav "stereo-16-48k-$(basename "$f")" '\x02\x10\x80\xbb\x00\x00\x19' "$f" 16384
  seed wav "six-24-44k-$(basename "$f")" '\x06\x18\x44\xac\x00\x00\x32' "$f" 16384
done
# Helper messages: byte 0 chooses the reading end (odd: the helper reading requests).
wire="$(cd "$(dirname "$0")/../tests/tasks/wire" && pwd)"
for f in "$wire"/*.bin; do
  case $(basename "$f") in
    *request*|kill*) seed helper_message "$(basename "$f")" '\x01' "$f" 100000 ;;
    *) seed helper_message "$(basename "$f")" '\x00' "$f" 100000 ;;
  esac
done
for d in "$out"/*/; do echo "$(ls "$d" | wc -l) seeds in $d"; done
