#!/usr/bin/env python3
"""Records, beside each camcorder-like clip of ts/avchd that the disc tests add,
its entry points as ffprobe sees them and the EP map the standard lays out from
them. Entry points: the video frames ffprobe decodes as I pictures
(-show_frames, pict_type I), each with the DTS of its packet (-show_packets,
matched by pkt_pos, the PTS where the packet has no DTS) and its source packet
number pkt_pos / 192. EP map: one fine entry per entry point (time bits 9-19,
packet bits 0-16), a coarse entry (time bits 19-32, the whole packet number,
the fine entry's index) at the first and wherever time bits 19-32 or packet
bits 17 and up change. Needs ffprobe; the tests only read the .ep.tsv files."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CLIPS = ["avchd-1080i25-ac3-2ch", "avchd-1080p25-lpcm-2ch", "avchd-720p5994-lpcm-6ch"]


def csv(args):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0"] + args + ["-of", "csv=p=0"],
                         check=True, capture_output=True, text=True).stdout
    return [line.split(",") for line in out.splitlines() if line.strip()]


def entry_points(path):
    dts_at = {}
    for pts, dts, pos, *_ in csv(["-show_packets", "-show_entries", "packet=pts,dts,pos", path]):
        dts_at[int(pos)] = int(dts if dts != "N/A" else pts)
    entry_points.first = min(dts_at.values())
    entry_points.last = max(dts_at.values())
    points = []
    for pos, pict, *_ in csv(["-show_frames", "-show_entries", "frame=pkt_pos,pict_type", path]):
        if pict.startswith("I"):
            points.append((dts_at[int(pos)], int(pos) // 192))
    return sorted(points, key=lambda p: p[1])


def ep_map(points):
    fine, coarse = [], []
    last = None
    for i, (t, s) in enumerate(points):
        fine.append(((t >> 9) & 0x7FF, s & 0x1FFFF))
        key = ((t >> 19) & 0x3FFF, s >> 17)
        if key != last:
            coarse.append((i, (t >> 19) & 0x3FFF, s))
        last = key
    return coarse, fine


for clip in CLIPS:
    path = os.path.join(HERE, "..", "ts", "avchd", clip + ".m2ts")
    points = entry_points(path)
    coarse, fine = ep_map(points)
    with open(os.path.join(HERE, "..", "ts", "avchd", clip + ".ep.tsv"), "w") as out:
        out.write("# ffprobe: first and last video DTS, entry points (dts, pkt_pos/192); then the EP map laid out from them\n")
        out.write("first\t%d\nlast\t%d\n" % (entry_points.first, entry_points.last))
        for t, s in points:
            out.write("point\t%d\t%d\n" % (t, s))
        for ref, pts, spn in coarse:
            out.write("coarse\t%d\t%d\t%d\n" % (ref, pts, spn))
        for pts, spn in fine:
            out.write("fine\t%d\t%d\n" % (pts, spn))
