#!/usr/bin/env bash
# Screenshots of the application on a 10,000-media library (bench_library --make)
# under a virtual display, saved as PNGs in <build>/screenshots; one of them
# becomes the README's picture (docs/main-window.png).
#   scripts/screenshots.sh [BUILD]      (default: build)
set -euo pipefail
build=${1:-build}
bin=$build/release
out=$build/screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
"$bin/bench/bench_library" --make "$work/library" >/dev/null
# The library generator left its base folder in the defaults; the agreement is not accepted yet.
rm -rf "$out"; mkdir -p "$out"
# Real clips for the task window's batch import and filmstrips.
mkdir -p "$work/clips"
for clip in ts/m2ts_1920x1080_25p_ac3_stereo.m2ts ts/m2ts_1280x720_50p_lpcm_stereo.m2ts \
    ts/m2ts_320x240_50p_ac3_5.1.m2ts ts/m2ts_320x240_2997p_lpcm16_mono.m2ts filmstrip/m2ts_320x180_6s_keyint25.m2ts; do
  cp "$(dirname "$0")/../tests/media/$clip" "$work/clips/"
done
# A fixture card, shown as a camcorder with its import candidates.
bash "$(dirname "$0")/../tests/media/card/make-card.sh" "$work/media/CAMCORDER"
xvfb-run -a -s "-screen 0 1400x900x24" "$bin/kestrani-screenshots" "$out" "$work/clips" "$work/media/CAMCORDER"
# The README's picture: the window on an imported folder of clips with their posters.
cp "$out/main-after-import.png" "$(dirname "$0")/../docs/main-window.png"
