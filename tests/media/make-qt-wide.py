#!/usr/bin/env python3
"""Rewrites a movie with wide fields: the media data gets a 64-bit size,
chunk offsets become co64, and mvhd/tkhd/mdhd become version 1.
Usage: make-qt-wide.py IN OUT. The media data must come before the movie atom."""
import struct
import sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'edts', b'dinf'}


def atoms(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack('>Q', data[pos + 8:pos + 16])[0]
            header = 16
        yield kind, data[pos + header:pos + size]
        pos += size


def wrap(kind, body):
    return struct.pack('>I4s', 8 + len(body), kind) + body


def widen_header(kind, body):
    flags = body[1:4]
    if kind == b'mvhd':
        c, m, ts, d = struct.unpack('>IIII', body[4:20])
        return b'\x01' + flags + struct.pack('>QQIQ', c, m, ts, d) + body[20:]
    if kind == b'tkhd':
        c, m, tid, r, d = struct.unpack('>IIIII', body[4:24])
        return b'\x01' + flags + struct.pack('>QQIIQ', c, m, tid, r, d) + body[24:]
    if kind == b'mdhd':
        c, m, ts, d = struct.unpack('>IIII', body[4:20])
        return b'\x01' + flags + struct.pack('>QQIQ', c, m, ts, d) + body[20:]
    return body


def rebuild(kind, body, shift):
    if kind in CONTAINERS:
        return wrap(kind, b''.join(rebuild(k, b, shift) for k, b in atoms(body, 0, len(body))))
    if kind == b'stco':
        count = struct.unpack('>I', body[4:8])[0]
        offsets = struct.unpack('>%dI' % count, body[8:8 + 4 * count])
        return wrap(b'co64', body[:8] + b''.join(struct.pack('>Q', o + shift) for o in offsets))
    if kind in (b'mvhd', b'tkhd', b'mdhd') and body[0] == 0:
        return wrap(kind, widen_header(kind, body))
    return wrap(kind, body)


def main():
    data = open(sys.argv[1], 'rb').read()
    out = b''
    for kind, body in atoms(data, 0, len(data)):
        if kind == b'mdat':
            out += struct.pack('>I4sQ', 1, b'mdat', 16 + len(body)) + body
        elif kind == b'moov':
            out += rebuild(kind, body, 8)
        else:
            out += wrap(kind, body)
    open(sys.argv[2], 'wb').write(out)


main()
