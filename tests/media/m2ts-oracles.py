#!/usr/bin/env python3
"""Asks ffprobe, ffmpeg and mediainfo about every <name>.m2ts in a folder
(with its video input <name>.in.264 beside it), checks their answers and
prints them as TSV lines: name, key, value. Exits non-zero when a check fails."""
import hashlib
import json
import os
import subprocess
import sys


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, check=False)


def steps(values):
    return ",".join(str(s) for s in sorted({b - a for a, b in zip(values, values[1:])}))


def frame_hashes(path):
    out = run("ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-").stdout
    return [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def describe(folder, name, source=None):
    """source: the clip whose pictures the output must decode to (default <name>.in.264)."""
    path = os.path.join(folder, name + ".m2ts")
    data = open(path, "rb").read()
    rec = {"md5": hashlib.md5(data).hexdigest(), "bytes": str(len(data))}
    failures = []
    if len(data) % 6144:
        failures.append("length not a multiple of 6144")

    probe = json.loads(run("ffprobe", "-v", "error", "-show_streams", "-show_packets", "-show_format",
                           "-of", "json", path).stdout)
    rec["format"] = probe["format"]["format_name"]
    kinds = {}
    for s in probe["streams"]:
        kinds[s["index"]] = s["codec_type"]
        key = s["codec_type"]
        rec[key + "_codec"] = s["codec_name"]
        rec[key + "_pid"] = s["id"]
        if key == "video":
            rec["video_field_order"] = s.get("field_order", "")
            rec["video_size"] = "%sx%s" % (s["width"], s["height"])
        else:
            rec["audio_channels"] = str(s["channels"])
            rec["audio_sample_rate"] = s["sample_rate"]
    packets = {"video": [], "audio": []}
    for p in probe["packets"]:
        packets[kinds[p["stream_index"]]].append(p)
    ends = {}
    for kind, every in packets.items():
        if not every:
            continue
        # The parser splits a PES holding a field pair into two packets, the
        # second without time stamps.
        ps = [p for p in every if p.get("pts", "N/A") != "N/A"]
        pts = [int(p["pts"]) for p in ps]
        rec[kind + "_packets"] = str(len(ps))
        rec[kind + "_packets_with_unstamped"] = str(len(every))
        rec[kind + "_first_pts"] = str(pts[0])
        duration = int(ps[-1].get("duration", 0) or 0)
        if kind == "video":
            dts = [int(p["dts"]) for p in ps]
            rec["video_dts_steps"] = steps(dts)
            rec["video_pts_steps_sorted"] = steps(sorted(pts))
            rec["video_pts_not_before_dts"] = "yes" if all(a >= b for a, b in zip(pts, dts)) else "no"
            duration = sorted(pts)[1] - sorted(pts)[0] if len(pts) > 1 else duration
            ends[kind] = max(pts) + duration
        else:
            rec["audio_pts_steps"] = steps(pts)
            ends[kind] = pts[-1] + duration
        rec[kind + "_end_pts"] = str(ends[kind])
    if len(ends) == 2:
        rec["av_end_difference_ms"] = "%.1f" % ((ends["audio"] - ends["video"]) / 90.0)

    errors = run("ffmpeg", "-v", "error", "-i", path, "-f", "null", "-").stderr.strip()
    rec["ffmpeg_errors"] = str(len(errors.splitlines()) if errors else 0)
    if errors:
        failures.append("ffmpeg: " + errors.splitlines()[0])

    ours = frame_hashes(path)
    theirs = frame_hashes(source or os.path.join(folder, name + ".in.264"))
    rec["decoded_frames"] = str(len(ours))
    rec["framemd5_equal"] = "yes" if ours == theirs and ours else "no"
    if rec["framemd5_equal"] != "yes":
        failures.append("decoded video differs from the input's")

    info = json.loads(run("mediainfo", "--Output=JSON", path).stdout)
    for t in info["media"]["track"]:
        kind = t["@type"]
        if kind == "General":
            rec["mediainfo_format"] = t.get("Format", "")
        elif kind == "Video":
            rec["mediainfo_video_frame_rate"] = t.get("FrameRate", t.get("FrameRate_Mode", ""))
            rec["mediainfo_video_scan_type"] = t.get("ScanType", "")
        elif kind == "Audio":
            rec["mediainfo_audio_format"] = t.get("Format", "")
            rec["mediainfo_audio_channels"] = t.get("Channels", "")
            rec["mediainfo_audio_sampling_rate"] = t.get("SamplingRate", "")
    if rec["mediainfo_format"] != "BDAV":
        failures.append("mediainfo format " + rec["mediainfo_format"])
    return rec, failures


def report(folder, names, describe_one):
    """Prints the records of the named outputs as TSV lines and exits non-zero
    when a check failed or there was nothing to check."""
    bad = False
    for name in names:
        rec, failures = describe_one(folder, name)
        for key in sorted(rec):
            print("%s\t%s\t%s" % (name, key, rec[key]))
        for f in failures:
            print("%s: %s" % (name, f), file=sys.stderr)
            bad = True
    if not names:
        print("no outputs found", file=sys.stderr)
        bad = True
    sys.exit(1 if bad else 0)


def main():
    folder = sys.argv[1]
    report(folder, sorted(f[:-5] for f in os.listdir(folder) if f.endswith(".m2ts")), describe)


if __name__ == "__main__":
    main()
