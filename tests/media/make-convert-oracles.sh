#!/bin/bash
# Records what ffprobe, ffmpeg and mediainfo say of the M2TS files that the
# conversion job's test makes (tests/api/VideoConverterThreadedTest.cpp), with
# each file's MD5, in convert/oracles.tsv. The test then checks that its output
# still has that MD5, so the recorded answers apply to it.
# Usage: tests/media/make-convert-oracles.sh [build folder]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The test fails on the MD5 until the answers are recorded: its outputs are kept all the same.
KESTRANI_KEEP_CONVERTED="$work" "$build/tests/test_api_threaded" \
  --gtest_filter='VideoConverterThreaded.Clips*' >"$work/test.log" 2>&1 || true
mkdir -p "$here/convert"
python3 "$here/convert-oracles.py" "$work" >"$work/oracles.tsv"
mv "$work/oracles.tsv" "$here/convert/oracles.tsv"
echo "recorded $(cut -f1 "$here/convert/oracles.tsv" | sort -u | wc -l) outputs in convert/oracles.tsv"
