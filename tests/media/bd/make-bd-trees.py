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
