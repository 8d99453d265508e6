#!/usr/bin/env python3
"""Asks ffprobe, ffmpeg and mediainfo about every <name>.m2ts the conversion
job wrote into a folder, beside its input <name>.in.<ext>: the checks of
m2ts-oracles.py (pictures equal to the input's), plus the audio as ffmpeg
decodes it from the output and from the input. Prints TSV lines: name, key,
value. Exits non-zero when a check fails."""
import glob
import hashlib
import importlib.util
import os
import struct
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location("m2ts_oracles", os.path.join(here, "m2ts-oracles.py"))
m2ts = importlib.util.module_from_spec(found)
found.loader.exec_module(m2ts)


def decoded_audio(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"],
                          capture_output=True, check=True).stdout


def describe(folder, name):
    source = [p for p in glob.glob(os.path.join(folder, name + ".in.*"))
              if not p.endswith((".mpv", ".mpa", ".lpcm"))][0]
    rec, failures = m2ts.describe(folder, name, source)
    ours = decoded_audio(os.path.join(folder, name + ".m2ts"))
    theirs = decoded_audio(source)
    rec["audio_s16le_md5"] = hashlib.md5(ours).hexdigest()
    rec["input_audio_s16le_md5"] = hashlib.md5(theirs).hexdigest()
    rec["audio_equal"] = "yes" if ours == theirs else "no"
    rec["audio_samples_equal"] = "yes" if len(ours) == len(theirs) else "no (%d, %d bytes)" % (len(ours), len(theirs))
    n = min(len(ours), len(theirs)) // 2
    a = struct.unpack("<%dh" % n, ours[:2 * n])
    b = struct.unpack("<%dh" % n, theirs[:2 * n])
    rec["audio_max_difference"] = str(max((abs(x - y) for x, y in zip(a, b)), default=0))
    if rec["audio_samples_equal"] != "yes":
        failures.append("audio length differs from the input's")
    return rec, failures


def main():
    folder = sys.argv[1]
    m2ts.report(folder, sorted(f[:-5] for f in os.listdir(folder) if f.endswith(".m2ts") and ".in." not in f),
                describe)


main()
