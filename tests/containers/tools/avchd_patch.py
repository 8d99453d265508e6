#!/usr/bin/env python3
"""Turns an ffmpeg transport stream into one that looks like a camcorder clip.

ffmpeg writes the program-level "HDMV" registration but none of the per-stream
descriptors a camcorder writes, and no program 0 / service information table.
This adds them in place (packet count, positions and arrival times unchanged):
  - PAT: program 0 -> PID 0x001F is inserted before the existing programs;
  - PMT: H.264 gets the HDMV video registration descriptor, AC-3 the HDMV
    registration plus an AC-3 audio descriptor (tag 0x81), LPCM the HDMV
    registration with the LPCM fields;
  - the SDT packets (PID 0x0011) become SIT packets on PID 0x001F.
Every rewritten section gets a fresh CRC-32.

usage: avchd_patch.py in out --video-format N --frame-rate N --aspect N
                      [--ac3 SRCODE,BRCODE,NCH] [--lpcm TYPE,FREQ,BITS]
"""
import argparse
import sys


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def seal(section_without_crc):
    return section_without_crc + crc32_mpeg(section_without_crc).to_bytes(4, "big")


def payload_offset(pkt):
    afc = (pkt[3] >> 4) & 3
    off = 4
    if afc & 2:
        off += 1 + pkt[4]
    return off


def put_section(pkt, section):
    off = payload_offset(pkt)
    room = 188 - off - 1
    if len(section) > room:
        sys.exit("section does not fit one packet")
    body = bytes([0]) + section + b"\xff" * (room - len(section))
    return pkt[:off] + body


def new_pat(old):
    # old: section from table_id
    length = ((old[1] & 0x0F) << 8) | old[2]
    entries = old[8:3 + length - 4]
    progs = [entries[i:i + 4] for i in range(0, len(entries), 4)]
    progs = [p for p in progs if (p[0] << 8 | p[1]) != 0]
    progs.insert(0, bytes([0x00, 0x00, 0xE0, 0x1F]))
    body = b"".join(progs)
    sec_len = 5 + len(body) + 4
    head = bytes([old[0], 0xB0 | (sec_len >> 8), sec_len & 0xFF]) + old[3:8]
    return seal(head + body)


def hdmv(coding_type, tail):
    data = b"HDMV" + bytes([0xFF, coding_type]) + tail
    return bytes([0x05, len(data)]) + data


def new_pmt(old, args):
    length = ((old[1] & 0x0F) << 8) | old[2]
    end = 3 + length - 4
    pinfo_len = ((old[10] & 0x0F) << 8) | old[11]
    pos = 12 + pinfo_len
    head = old[:pos]
    loop = b""
    while pos < end:
        st = old[pos]
        pid_bytes = old[pos + 1:pos + 3]
        es_len = ((old[pos + 3] & 0x0F) << 8) | old[pos + 4]
        descs = old[pos + 5:pos + 5 + es_len]
        pos += 5 + es_len
        if st == 0x1B:
            descs = hdmv(0x1B, bytes([(args.video_format << 4) | args.frame_rate,
                                      (args.aspect << 4) | 0x0F]))
        elif st == 0x81 and args.ac3:
            src, brc, nch = args.ac3
            # sample_rate_code(3) bsid(5)=8, bit_rate_code(6) surround_mode(2)=0,
            # bsmod(3)=0 num_channels(4) full_svc(1)=1, langcod(8)
            ac3 = bytes([(src << 5) | 8, brc << 2, (nch << 1) | 1, 0])
            descs = hdmv(0x81, b"") + bytes([0x81, len(ac3)]) + ac3
        elif st == 0x80 and args.lpcm:
            typ, freq, bits = args.lpcm
            descs = hdmv(0x80, bytes([(typ << 4) | freq, (bits << 6) | 0x3F]))
        loop += bytes([st]) + pid_bytes + bytes([0xF0 | (len(descs) >> 8), len(descs) & 0xFF]) + descs
    body = head[3:] + loop
    sec_len = len(body) + 4
    return seal(bytes([head[0], 0xB0 | (sec_len >> 8), sec_len & 0xFF]) + body)


def sit():
    descs = bytes([0x63, 0x08, 0xC1, 0x5A, 0xAE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF])
    body = bytes([0xFF, 0xFF, 0xC1, 0x00, 0x00, 0xF0 | (len(descs) >> 8), len(descs)]) + descs
    body += bytes([0x00, 0x01, 0x80, 0x00])  # service 1, running_status 0, no descriptors
    sec_len = len(body) + 4
    return seal(bytes([0x7F, 0xF0 | (sec_len >> 8), sec_len & 0xFF]) + body)


def triple(text):
    return tuple(int(x, 0) for x in text.split(","))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("src")
    ap.add_argument("dst")
    ap.add_argument("--video-format", type=int, required=True)
    ap.add_argument("--frame-rate", type=int, required=True)
    ap.add_argument("--aspect", type=int, default=3)
    ap.add_argument("--ac3", type=triple)
    ap.add_argument("--lpcm", type=triple)
    args = ap.parse_args()

    data = bytearray(open(args.src, "rb").read())
    size = 192 if len(data) > 4 and data[4] == 0x47 and data[0] != 0x47 else 188
    head = size - 188
    pmt_pid = None
    out = bytearray()
    for i in range(0, len(data) - size + 1, size):
        pre = bytes(data[i:i + head])
        pkt = bytes(data[i + head:i + size])
        if pkt[0] != 0x47:
            sys.exit("lost sync at %d" % i)
        pid = ((pkt[1] & 0x1F) << 8) | pkt[2]
        pusi = pkt[1] & 0x40
        if pid == 0 and pusi:
            off = payload_offset(pkt) + 1 + pkt[payload_offset(pkt)]
            old = pkt[off:]
            pat = new_pat(old)
            for j in range(8, len(pat) - 4, 4):
                if (pat[j] << 8 | pat[j + 1]) == 1:
                    pmt_pid = ((pat[j + 2] & 0x1F) << 8) | pat[j + 3]
            pkt = put_section(pkt, pat)
        elif pid == pmt_pid and pusi:
            off = payload_offset(pkt) + 1 + pkt[payload_offset(pkt)]
            pkt = put_section(pkt, new_pmt(pkt[off:], args))
        elif pid == 0x11:
            pkt = bytes([pkt[0], (pkt[1] & 0xE0) | 0x00, 0x1F]) + pkt[3:]
            if pusi:
                pkt = put_section(pkt, sit())
        out += pre + pkt
    open(args.dst, "wb").write(out)


if __name__ == "__main__":
    main()
