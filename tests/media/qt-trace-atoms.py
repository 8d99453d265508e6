#!/usr/bin/env python3
"""Turns `ffprobe -v trace` atom lines into 'depth type position size' lines
for the atoms under the root and the walked containers, checking each
position against the file's own bytes."""
import re
import struct
import subprocess
import sys

WALKED = {'root', 'moov', 'trak', 'mdia', 'minf', 'stbl'}
path = sys.argv[1]
data = open(path, 'rb').read()
trace = subprocess.run(['ffprobe', '-v', 'trace', path], capture_output=True, text=True).stderr
stack = [('root', 0, len(data))]  # (type, content start, end)
for m in re.finditer(r"type:'([^']*)' parent:'([^']*)' sz: (\d+) (\d+) (\d+)", trace):
    kind, parent, size, offset = m.group(1), m.group(2), int(m.group(3)), int(m.group(4))
    if parent not in WALKED:
        continue
    while len(stack) > 1 and stack[-1][0] != parent:
        stack.pop()
    if stack[-1][0] != parent:
        continue
    base = stack[-1][1]
    pos = base + offset - 8
    header = 8
    if struct.unpack('>I', data[pos:pos + 4])[0] != size:
        # ffprobe reports a 64-bit atom's size less its 8 extra header bytes.
        pos -= 8
        header = 16
        size += 8
        assert struct.unpack('>I', data[pos:pos + 4])[0] == 1
        assert struct.unpack('>Q', data[pos + 8:pos + 16])[0] == size
    print(len(stack) - 1, kind, pos, size)
    stack.append((kind, pos + header, pos + size))
