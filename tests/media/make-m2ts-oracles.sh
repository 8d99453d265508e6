#!/bin/bash
# Records what ffprobe, ffmpeg and mediainfo say of the M2TS files that the
# writer's end-to-end test makes (tests/containers/M2TSWriterEndToEnd*Test.cpp),
# with each file's MD5, in m2ts/oracles.tsv. The test then checks that its
# output still has that MD5, so the recorded answers apply to it.
# Usage: tests/media/make-m2ts-oracles.sh [build folder]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The test fails on the MD5 until the answers are recorded: its outputs are
# kept all the same.
for program in test_containers_oracle test_containers_slow; do
  KESTRANI_KEEP_M2TS="$work" "$build/tests/$program" \
    --gtest_filter='M2TSWriterEndToEnd*' >>"$work/test.log" 2>&1 || true
done
python3 "$here/m2ts-oracles.py" "$work" >"$work/oracles.tsv"
mv "$work/oracles.tsv" "$here/m2ts/oracles.tsv"
echo "recorded $(cut -f1 "$here/m2ts/oracles.tsv" | sort -u | wc -l) outputs in m2ts/oracles.tsv"
