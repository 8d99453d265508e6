#!/usr/bin/env python3
"""Writes the reference disc files of tests/media/bd from the public layouts of
index.bdmv and MovieObject.bdmv, byte by byte, without the toolkit. The files
are canonical (reserved fields zero, movie-object flags 80 00, maker payloads
as the toolkit lays them out), so a read and write must give them back.
The toolkit's tests check libbluray's reading of them at run time; this script
also records bd_info's answer beside each tree when bd_info is installed."""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def index_entry(playback_type, obj):
    # object type 1 (HDMV), reserved; playback type, reserved; object id; reserved
    return struct.pack(">IHHI", 0x40000000, playback_type << 14, obj, 0)


def title_entry(obj):
    return struct.pack(">IHHI", 0x40000000, 0, obj, 0)


def ext_block(entries):
    """entries: list of (id1, id2, payload bytes)."""
    if not entries:
        return struct.pack(">I", 0)
    n = len(entries)
    table = b""
    data = b""
    addr = 12 + 12 * n
    for id1, id2, payload in entries:
        table += struct.pack(">HHII", id1, id2, addr + len(data), len(payload))
        data += payload
    body = struct.pack(">I", 12 + 12 * n) + bytes(3) + bytes([n]) + table + data
    return struct.pack(">I", len(body)) + body


def maker_head(tag, table):
    return tag + bytes(4) + struct.pack(">II", table, 0) + bytes(24)


def idex(is60, is50, is24, pairs, name=b""):
    maker = b"Velmonte Quintara".ljust(32, b"\0")
    flags = (is60 << 3) | (is50 << 2) | (is24 << 1)
    app = (struct.pack(">HH", 666, 1) + maker + struct.pack(">HH", flags, 0xFFFF)
           + bytes(1) + bytes(7) + bytes(1) + bytes([0x90, len(name)]) + name.ljust(255, b"\0") + bytes(4))
    assert len(app) == 310
    lists = b""
    for _ in range(2):
        lists += struct.pack(">IH", 2, 0)
    pair_bytes = struct.pack(">H", len(pairs))
    for fname, attr, title in pairs:
        pair_bytes += fname + bytes([attr & 3]) + bytes(2) + struct.pack(">H", title)
    table = lists + pair_bytes
    payload = maker_head(b"IDEX", 354) + struct.pack(">I", 310) + app + struct.pack(">I", len(table)) + table
    return payload


def index_file(first, top, titles, extensions):
    n = len(titles)
    indexes = index_entry(1, first) + index_entry(1, top) + struct.pack(">H", n)
    indexes += b"".join(title_entry(t) for t in titles)
    ext_start = 78 + 4 + len(indexes) if extensions else 0
    head = b"INDX0100" + struct.pack(">II", 78, ext_start) + bytes(24)
    app = struct.pack(">I", 34) + bytes(34)
    out = head + app + struct.pack(">I", len(indexes)) + indexes
    if extensions:
        out += ext_block(extensions)
    return out


# Command fields: (operand count, group, sub-group, imm1, imm2, branch, compare, set, dst, src)
def cmd(count, group, sub, imm1, imm2, branch, compare, setopt, dst, src):
    word = (count << 29) | (group << 27) | (sub << 24) | (imm1 << 23) | (imm2 << 22)
    word |= (branch << 16) | (compare << 8) | setopt
    if count < 2:
        src = 0
        word &= ~(1 << 22)
    return struct.pack(">III", word, dst & 0xFFFFFFFF, src & 0xFFFFFFFF)


def move(gpr, imm):
    return cmd(2, 2, 0, 0, 1, 0, 0, 1, gpr, imm)


def move_reg(gpr, gpr2):
    return cmd(2, 2, 0, 0, 0, 0, 0, 1, gpr, gpr2)


def add(gpr, imm):
    return cmd(2, 2, 0, 0, 1, 0, 0, 3, gpr, imm)


def cmp_(opt, gpr, imm):
    return cmd(2, 1, 0, 0, 1, 0, opt, 0, gpr, imm)


def jump_obj(n):
    return cmd(1, 0, 1, 1, 0, 0, 0, 0, n, 0)


def jump_title(n):
    return cmd(1, 0, 1, 1, 0, 1, 0, 0, n, 0)


def play_mark(pl, mark):
    return cmd(2, 0, 2, 1, 1, 2, 0, 0, pl, mark)


def navigation(n):
    """The default navigation for n titles: top menu, loop, first play, titles."""
    objs = []
    objs.append([cmp_(3, 1, 0xFFFFFFFF), jump_obj(1), move(0, 0), move(1, 0), jump_obj(1)])
    loop = [add(0, 1), cmp_(5, 0, n), move(0, 1)]
    for j in range(1, n + 1):
        loop += [cmp_(2, 0, j), jump_obj(j + 1)]
    loop += [play_mark(0, 0), jump_obj(1)]
    objs.append(loop)
    for j in range(1, n + 1):
        objs.append([move(0, j), jump_title(j)])
    objs.append([move(0, 0), move(1, 0), jump_obj(1)])
    for t in range(1, n + 1):
        objs.append([move_reg(3, 0), move(0, t), cmp_(2, 3, t), play_mark(t, 0), jump_title(0)])
    return objs


def movie_object_file(objects, extensions):
    body = struct.pack(">IH", 0, len(objects))
    for cmds in objects:
        body += struct.pack(">HH", 0x8000, len(cmds)) + b"".join(cmds)
    movie = struct.pack(">I", len(body)) + body
    ext_start = 40 + len(movie) if extensions else 0
    out = b"MOBJ0100" + struct.pack(">I", ext_start) + bytes(28) + movie
    if extensions:
        out += ext_block(extensions)
    return out


def write(tree, name, data):
    folder = os.path.join(HERE, tree)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


class Bits:
    """Big-endian bit packer for the play list and clip information layouts."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, n, v):
        self.value = (self.value << n) | (v & ((1 << n) - 1))
        self.count += n
        return self

    def bytes(self):
        assert self.count % 8 == 0
        return self.value.to_bytes(self.count // 8, "big")


def stream_entry(stream_type, pid, coding, attrs, sub_path=0):
    if stream_type == 1:
        entry = struct.pack(">BBH", 9, 1, pid) + bytes(6)
    else:
        entry = struct.pack(">BBBBH", 9, stream_type, sub_path, 0, pid) + bytes(4)
    return entry + bytes([5, coding]) + attrs


def video_attrs(fmt, rate):
    return bytes([(fmt << 4) | rate, 0, 0, 0])


def audio_attrs(kind, freq, lang):
    return bytes([(kind << 4) | freq]) + lang


def stn_table(video, audio, ob, mb):
    body = bytes(2) + bytes([len(video), len(audio), len(ob), len(mb)]) + bytes(8)
    body += b"".join(video + audio + ob + mb)
    return struct.pack(">H", len(body)) + body


def play_item(clip, cc, stc, in_time, out_time, uo1, uo2, random_access, still, still_time, stn):
    body = clip + b"M2TS" + struct.pack(">HBII", cc, stc, in_time, out_time)
    body += struct.pack(">II", uo1, uo2) + bytes([random_access << 7, still])
    body += struct.pack(">H", still_time if still == 1 else 0) + stn
    return struct.pack(">H", len(body)) + body


def mpls_file(uo1, uo2, random_access, items, marks, extensions):
    app = bytes([0, 1, 0, 0]) + struct.pack(">II", uo1, uo2) + bytes([random_access << 7, 0])
    block = struct.pack(">HHH", 0, len(items), 0) + b"".join(items)
    block = struct.pack(">I", len(block)) + block
    mark_body = struct.pack(">H", len(marks))
    for kind, item, stamp, pid, duration in marks:
        mark_body += struct.pack(">BBHIHI", 0, kind, item, stamp, pid, duration)
    mark_block = struct.pack(">I", len(mark_body)) + mark_body
    mark_start = 58 + len(block)
    ext_start = mark_start + len(mark_block) if extensions else 0
    out = b"MPLS0100" + struct.pack(">III", 58, mark_start, ext_start) + bytes(20)
    out += struct.pack(">I", len(app)) + app + block + mark_block
    if extensions:
        out += ext_block(extensions)
    return out


def clpi_file(stream_type, rate, packets, sequences, program_pid, streams, maps, extensions):
    info = struct.pack(">HBBIII", 0, stream_type, 1, 0, rate, packets) + bytes(128)
    ts = bytes([0x80]) + b"HDMV" + bytes(9) + bytes(16)
    info += struct.pack(">H", len(ts)) + ts
    info = struct.pack(">I", len(info)) + info
    seq = struct.pack(">BBIBB", 0, 1, 0, len(sequences), 0)
    for pcr, spn, start, end in sequences:
        seq += struct.pack(">HIII", pcr, spn, start, end)
    seq = struct.pack(">I", len(seq)) + seq
    prog = struct.pack(">BBIHBB", 0, 1, 0, program_pid, len(streams), 0)
    for pid, coding, attrs in streams:
        prog += struct.pack(">HBB", pid, 21, coding) + attrs.ljust(20, b"\0")
    prog = struct.pack(">I", len(prog)) + prog
    if maps:
        heads = b""
        tables = []
        for pid, kind, coarse, fine in maps:
            table = struct.pack(">I", 4 + 8 * len(coarse))
            for ref, pts, spn in coarse:
                table += Bits().put(18, ref).put(14, pts).put(32, spn).bytes()
            for end, pts, spn in fine:
                table += Bits().put(1, 0).put(3, end).put(11, pts).put(17, spn).bytes()
            tables.append(table)
        offset = 2 + 12 * len(maps)
        for (pid, kind, coarse, fine), table in zip(maps, tables):
            heads += Bits().put(16, pid).put(10, 0).put(4, kind).put(16, len(coarse)).put(18, len(fine)).bytes()
            heads += struct.pack(">I", offset)
            offset += len(table)
        ep = bytes([0, len(maps)]) + heads + b"".join(tables)
        cpi = struct.pack(">H", 1) + ep
    else:
        cpi = b""
    cpi = struct.pack(">I", len(cpi)) + cpi
    seq_start = 40 + len(info)
    prog_start = seq_start + len(seq)
    cpi_start = prog_start + len(prog)
    mark_start = cpi_start + len(cpi)
    ext_start = mark_start + 4 if extensions else 0
    out = b"HDMV0100" + struct.pack(">IIIII", seq_start, prog_start, cpi_start, mark_start, ext_start) + bytes(12)
    out += info + seq + prog + cpi + struct.pack(">I", 0)
    if extensions:
        out += ext_block(extensions)
    return out


def movie_tree():
    """Two play lists over two clips, with stream tables of every kind, marks
    and EP maps. The 45 kHz times make 10 s and 4 s + 6 s."""
    video = stream_entry(1, 0x1011, 0x1B, video_attrs(4, 4))
    audio = stream_entry(1, 0x1100, 0x81, audio_attrs(3, 1, b"eng"))
    dts = stream_entry(1, 0x1101, 0x82, bytes([0x61, 0x64, 0x65, 0x75]))
    ob = stream_entry(1, 0x1200, 0x90, b"deu\0")
    mb = [stream_entry(2, 0x1201, 0x91, b"fra\0", 1), stream_entry(2, 0x1202, 0x91, b"ita\0", 2)]
    one = play_item(b"00001", 1, 0, 0, 450000, 0, 0, 0, 0, 0, stn_table([video], [audio], [], []))
    write("movie", "00001.mpls", mpls_file(0, 0, 0, [one], [(1, 0, 0, 0xFFFF, 0)],
                                           [(0x1000, 0x0100, b"PLEX" + bytes(20))]))
    first = play_item(b"00001", 1, 0, 90000, 270000, 0x80000000, 1, 1, 1, 30,
                      stn_table([video], [audio, dts], [ob], mb))
    second = play_item(b"00002", 5, 0, 0, 270000, 0, 0, 0, 0, 0, stn_table([video], [audio], [], []))
    write("movie", "00002.mpls", mpls_file(0x40000000, 0, 1, [first, second],
                                           [(1, 0, 90000, 0xFFFF, 0), (1, 1, 0, 0xFFFF, 0)], []))
    streams = [(0x1011, 0x1B, bytes([0x44, 0x30])), (0x1100, 0x81, audio_attrs(3, 1, b"eng"))]
    coarse = [(0, 0, 0), (3, 1, 0x20000)]
    fine = [(1, 0, 0), (2, 45, 400), (3, 90, 900), (4, 135, 0x10), (5, 180, 0x1F000)]
    write("movie", "00001.clpi", clpi_file(1, 0x1000000, 20000, [(0x1001, 0, 0, 450000)], 0x100, streams,
                                           [(0x1011, 1, coarse, fine)], []))
    streams2 = streams + [(0x1101, 0x82, b"\x61deu" + bytes(range(1, 17)))]
    write("movie", "00002.clpi", clpi_file(1, 0x1000000, 12000, [(0x1001, 0, 0, 270000)], 0x100, streams2,
                                           [(0x1011, 1, coarse, fine), (0x1100, 3, [(0, 2, 5)], [(0, 7, 9)])],
                                           [(0x1000, 0x0200, b"CLEX" + bytes(8))]))


def main():
    # "empty": a new handler's files.
    write("empty", "index.bdmv", index_file(0xFFFF, 0xFFFF, [], []))
    write("empty", "MovieObject.bdmv", movie_object_file([], []))
    # "menu": the navigation of two titles at 60 pictures per second, with a
    # maker index payload and an unknown extension kept as bytes.
    pairs = [(b"00001", 1, 0), (b"00002", 1, 1)]
    raw = bytes(range(1, 18))
    write("menu", "index.bdmv", index_file(2, 0, [5, 6], [(0x1000, 0x0100, idex(1, 0, 0, pairs)),
                                                           (0x2000, 0x0001, raw)]))
    write("menu", "MovieObject.bdmv", movie_object_file(navigation(2), [(0x3000, 0x0002, b"KESTRANI")]))
    movie_tree()
    for tree in ("empty", "menu"):
        record_bd_info(tree)


def record_bd_info(tree):
    """bd_info's answer on a scratch copy of the tree with its empty folders."""
    import shutil
    import tempfile
    if shutil.which("bd_info") is None:
        return
    with tempfile.TemporaryDirectory() as root:
        bdmv = os.path.join(root, "BDMV")
        for sub in ("PLAYLIST", "CLIPINF", "STREAM"):
            os.makedirs(os.path.join(bdmv, sub))
        for name in ("index.bdmv", "MovieObject.bdmv"):
            shutil.copy(os.path.join(HERE, tree, name), bdmv)
        env = dict(os.environ, BD_DEBUG_MASK="0")
        result = subprocess.run(["bd_info", root], capture_output=True, text=True, env=env)
        text = (result.stdout + result.stderr).replace(root, "<root>")
    with open(os.path.join(HERE, tree, "bd_info.txt"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    sys.exit(main())
