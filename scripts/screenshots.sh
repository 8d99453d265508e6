#!/usr/bin/env bash
# Screenshots of the application on a 10,000-media library (bench_library --make)
# under a virtual display, saved as PNGs in <build>/screenshots.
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
# A fixture card, shown as a camcorder with its import candidates.
bash "$(dirname "$0")/../tests/media/card/make-card.sh" "$work/media/CAMCORDER"
xvfb-run -a -s "-screen 0 1400x900x24" "$bin/kestrani-screenshots" "$out" "$work/media/CAMCORDER"
