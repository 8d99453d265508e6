#!/usr/bin/env python3
"""Turns the output of ffmpeg's tools into the oracle files kept beside each clip.

  trace  < ffmpeg-stderr > X.trace.txt    header trace, one field per line
  nals   X.264 X.trace.txt > X.nal.tsv    NAL units of an Annex B stream
  mbinfo N < ffmpeg-stderr > X.mbinfo.txt first N pictures of -debug mb_type+qp
"""
import re
import sys

PREFIX = re.compile(r'^\[trace_headers @ [^\]]*\] ?(.*)$')
FIELD = re.compile(r'^(\d+)\s+(\S+)\s+[01]+ = (-?\d+)$')


def trace():
    """Keeps section titles, packet lines and 'bitpos name = value' fields.

    The extradata block is dropped: in an Annex B input it repeats the first
    SPS/PPS, so without it the trace lists the stream's NAL units in order.
    The bytes of unregistered user data (the encoder's banner) are summarised.
    """
    in_extradata = False
    skipped = 0
    out = sys.stdout
    for raw in sys.stdin:
        m = PREFIX.match(raw.rstrip('\n'))
        if not m:
            continue
        line = m.group(1).rstrip()
        if line == 'Extradata':
            in_extradata = True
            continue
        if line.startswith('Packet:'):
            in_extradata = False
        if in_extradata:
            continue
        f = FIELD.match(line)
        if f and f.group(2).startswith('user_data_payload_byte'):
            skipped += 1
            continue
        if skipped:
            out.write('user_data_payload_byte: %d bytes not listed\n' % skipped)
            skipped = 0
        if f:
            out.write('%s %s = %s\n' % (f.group(1), f.group(2), f.group(3)))
        else:
            out.write(line + '\n')
    if skipped:
        out.write('user_data_payload_byte: %d bytes not listed\n' % skipped)


def split_annexb(data):
    """Yields (offset of start code, start code length, nal bytes)."""
    starts = []
    i = 0
    n = len(data)
    while True:
        j = data.find(b'\x00\x00\x01', i)
        if j < 0:
            break
        sc = 4 if j > 0 and data[j - 1] == 0 else 3
        starts.append((j + 3 - sc, sc, j + 3))
        i = j + 3
    for k, (off, sc, begin) in enumerate(starts):
        end = starts[k + 1][0] if k + 1 < len(starts) else n
        nal = data[begin:end]
        # trailing_zero_8bits belong to the byte stream, not to the NAL unit
        nal = nal.rstrip(b'\x00')
        yield off, sc, nal


def rbsp_size(nal):
    size = 0
    zeros = 0
    for b in nal[1:]:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        size += 1
        zeros = zeros + 1 if b == 0 else 0
    return size


def nals(stream_path, trace_path):
    data = open(stream_path, 'rb').read()
    traced = []
    ref = None
    for line in open(trace_path):
        parts = line.split()
        if len(parts) == 4 and parts[2] == '=':
            if parts[1] == 'nal_ref_idc':
                ref = int(parts[3])
            elif parts[1] == 'nal_unit_type' and ref is not None:
                traced.append((int(parts[3]), ref))
                ref = None
    rows = []
    for idx, (off, sc, nal) in enumerate(split_annexb(data)):
        rows.append((idx, off, sc, nal[0] & 0x1f, (nal[0] >> 5) & 3, len(nal), rbsp_size(nal)))
    found = [(r[3], r[4]) for r in rows]
    if found != traced:
        sys.exit('%s: NAL list disagrees with trace_headers (%d vs %d units)'
                 % (stream_path, len(found), len(traced)))
    print('index\toffset\tstart_code_bytes\tnal_unit_type\tnal_ref_idc\tnal_bytes\trbsp_bytes')
    for r in rows:
        print('\t'.join(str(v) for v in r))


MBPREFIX = re.compile(r'^\[h264 @ [^\]]*\] (.*)$')


def mbinfo(count):
    """Keeps the first pictures' macroblock maps ('New frame' + one row per MB row)."""
    pictures = 0
    keep = False
    for raw in sys.stdin:
        m = MBPREFIX.match(raw.rstrip('\n'))
        if not m:
            continue
        line = m.group(1)
        if line.startswith('New frame'):
            pictures += 1
            if pictures > count:
                break
            keep = True
            print(line.rstrip())
        elif keep and re.match(r'^\s*\d+[^\s\d]', line):
            print(line.rstrip())


if __name__ == '__main__':
    cmd = sys.argv[1] if len(sys.argv) > 1 else ''
    if cmd == 'trace':
        trace()
    elif cmd == 'nals':
        nals(sys.argv[2], sys.argv[3])
    elif cmd == 'mbinfo':
        mbinfo(int(sys.argv[2]))
    else:
        sys.exit(__doc__)
