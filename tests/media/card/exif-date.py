#!/usr/bin/env python3
"""Writes a JPEG with an EXIF block holding DateTime and DateTimeOriginal
and, when given, a thumbnail JPEG (IFD1), as cameras write them.

usage: exif-date.py IN.jpg OUT.jpg "YYYY:MM:DD HH:MM:SS" [THUMB.jpg]
"""
import struct
import sys


def exif_block(date: str, thumb: bytes = b"") -> bytes:
    text = date.encode("ascii") + b"\0"
    assert len(text) == 20
    # TIFF, little-endian: IFD0 at 8 with DateTime and the Exif IFD pointer,
    # the Exif IFD after it with DateTimeOriginal, then the two date texts.
    ifd0_entries = 2
    ifd0_size = 2 + ifd0_entries * 12 + 4
    exif_ifd = 8 + ifd0_size
    exif_size = 2 + 1 * 12 + 4
    date0 = exif_ifd + exif_size
    date1 = date0 + 20
    tiff = b"II*\0" + struct.pack("<I", 8)
    tiff += struct.pack("<H", ifd0_entries)
    tiff += struct.pack("<HHII", 0x0132, 2, 20, date0)
    tiff += struct.pack("<HHII", 0x8769, 4, 1, exif_ifd)
    ifd1 = date1 + 20
    tiff += struct.pack("<I", ifd1 if thumb else 0)
    tiff += struct.pack("<H", 1)
    tiff += struct.pack("<HHII", 0x9003, 2, 20, date1)
    tiff += struct.pack("<I", 0)
    tiff += text + text
    if thumb:
        data = ifd1 + 2 + 3 * 12 + 4
        tiff += struct.pack("<H", 3)
        tiff += struct.pack("<HHIHH", 0x0103, 3, 1, 6, 0)  # compression: JPEG
        tiff += struct.pack("<HHII", 0x0201, 4, 1, data)
        tiff += struct.pack("<HHII", 0x0202, 4, 1, len(thumb))
        tiff += struct.pack("<I", 0)
        tiff += thumb
    payload = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def main() -> None:
    data = open(sys.argv[1], "rb").read()
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    thumb = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 else b""
    open(sys.argv[2], "wb").write(data[:2] + exif_block(sys.argv[3], thumb) + data[2:])


if __name__ == "__main__":
    main()
