#!/usr/bin/env python3
"""Lists the NAL units of an Annex B stream on standard input as
'type size md5' lines (payload from the header byte on)."""
import hashlib
import re
import sys

data = sys.stdin.buffer.read()
starts = [m.end() for m in re.finditer(b'\x00\x00\x01', data)]
for i, s in enumerate(starts):
    end = starts[i + 1] - 3 if i + 1 < len(starts) else len(data)
    unit = data[s:end]
    while i + 1 < len(starts) and unit.endswith(b'\x00'):
        unit = unit[:-1]
    print(unit[0] & 31, len(unit), hashlib.md5(unit).hexdigest())
