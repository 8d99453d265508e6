#!/usr/bin/env python3
"""Writes the helper messages the wire tests compare against, from the
message layout alone (struct, little-endian as on the machines we run on).

Run: python3 tests/tasks/wire/make-wire.py   (rewrites the .bin files beside it)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGIC = 0xAABBCCDD


def header(data_size, typ, flag, extra_size):
    return struct.pack("<IIiiI", MAGIC, data_size, typ, flag, extra_size)


def head(task_id, status, error=b""):
    assert len(error) <= 255
    return struct.pack("<ii", task_id, status) + error.ljust(256, b"\0")


def record(kind, name, value):
    n = name.encode() + b"\0"
    return struct.pack("<BB", kind, len(n)) + n + struct.pack("<H", len(value)) + value


def ints(**kv):
    return [(0, k, struct.pack("<i", v)) for k, v in kv.items()]


def records(items):
    # ints, doubles, strings, structures; each kind in ascending name order
    out = b""
    for kind in range(4):
        for k, name, value in sorted((i for i in items if i[0] == kind), key=lambda i: i[1].encode()):
            out += record(k, name, value)
    return out


def string(name, text):
    return (2, name, text.encode() + b"\0")


def message(typ, flag, data, extra=b""):
    return header(len(data), typ, flag, len(extra)) + data + extra


def write(name, blob):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(blob)


# Video information: request (file name in a 256-byte field) and replies.
write("videoinfo_request.bin",
      message(3, 1, head(7, 3) + b"/media/card/clip.mov".ljust(256, b"\0")))
write("videoinfo_request_255.bin",
      message(3, 1, head(8, 1) + (b"/" + b"n" * 250 + b".mov").ljust(256, b"\0")))
info = bytes((i * 7 + 3) & 0xFF for i in range(2328))
write("videoinfo_reply.bin",
      message(3, 0, head(7, 4) + info, b"hello %s 100%\n\0"))
write("videoinfo_reply_failed.bin",
      message(3, 0, head(9, 0, b"Unknown File Type") + bytes(2328)))

# Filmstrip: the six inputs and an int of the application; the pointer "objc" is never written.
strip = ints(__width=160, __height=90, __interval=1000, __count=50, orraMediaId=-12) + [
    string("__filename", "/media/card/clip.mov"), string("__imagename", "/lib/strip/clip.jpg")]
write("filmstrip_request.bin", message(2, 1, head(11, 3) + records(strip)))
write("filmstrip_reply.bin",
      message(2, 0, head(11, 4) + records(ints(__imagecount=37)), b"wrote 37\n\0"))

# Export types carry records of every kind.
export = ints(a=1) + [(1, "ratio", struct.pack("<d", 1.0 / 3.0)), string("name", "x"),
                      (3, "blob", bytes(range(10)))]
write("exportwm_request.bin", message(5, 1, head(12, 3) + records(export)))
write("exportwm2_request.bin", message(6, 1, head(13, 1) + records(export)))

# Movie export: the structure's bytes follow the head.
movie = bytes((i * 13) & 0xFF for i in range(40))
write("movieexport_request.bin", message(4, 1, head(14, 3) + movie))
write("movieexport_reply.bin", message(4, 0, head(14, 0, b"e" * 255) + movie))

write("kill.bin", header(0, -1, 0, 0))
