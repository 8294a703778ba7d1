#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows smoke test's two helpers, standard library only.

  smoke_client.py watch HOST PORT CHANNEL BOTNICK SECONDS
      An IRC user in CHANNEL: says "!info" once the bot has joined, checks the
      seven lines of the box, then stays until the bot's QUIT. Its findings are
      lines on standard output, each flushed at once for the script to read:
      READY, JOINED <user>, INFO OK | INFO BAD <why>, QUIT <text>, TIMEOUT <what>.
  smoke_client.py profile DIR NAME SERVER PORT NICK CHANNEL
      Adds a profile record to DIR/PROFILES/profiles.dat (made when missing).
  smoke_client.py shortcut LNK
      A shell link's target, working folder and arguments, a line each.
  smoke_client.py shot XWD PNG [X Y W H]
      The Xvfb screen (its -fbdir file) as a PNG, or a part of it.
"""

import os

import socket
import struct
import sys
import time
import zlib

# The "!info" box as the bot draws it, byte for byte.
START = b"\x02\x0315,1|"
YELLOW = b"\x038"
GREY = b"\x0315"
RULE = START + b"-" * 31 + b"|"
INFO_BOX = [
    RULE,
    START + YELLOW + b"Tervalon" + GREY + b" " * 23 + b"|",
    START + b"Version 1.00" + b" " * 19 + b"|",
    START + b"Written by: " + YELLOW + b"Valkenaar" + GREY + b" " * 10 + b"|",
    START + b"eMail: " + YELLOW + b"tervalon.bot@example.com" + GREY + b"|",
    START + b"Homepage: " + YELLOW + b"www.example.com/tv" + GREY + b" " * 3 + b"|",
    RULE,
]


def say(text):
    print(text, flush=True)


def parse(line):
    """(prefix, command, params) of one IRC line; the trailing text is the last param."""
    prefix = b""
    if line.startswith(b":"):
        prefix, _, line = line[1:].partition(b" ")
    trailing = None
    if b" :" in line:
        line, _, trailing = line.partition(b" :")
    params = line.split()
    command = params.pop(0).upper() if params else b""
    if trailing is not None:
        params.append(trailing)
    return prefix, command, params


def watch(host, port, channel, botnick, seconds):
    deadline = time.monotonic() + seconds
    me = b"watcher"
    channel = channel.encode()
    bot = botnick.encode().lower()
    sock = socket.create_connection((host, port), timeout=10)
    sock.sendall(b"NICK " + me + b"\r\nUSER watcher 0 * :smoke test\r\n")
    pending = b""
    box = []
    state = "register"
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            say("TIMEOUT " + state)
            return 1
        sock.settimeout(min(left, 5))
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            continue
        if not chunk:
            say("TIMEOUT server closed while " + state)
            return 1
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for raw in lines:
            prefix, command, params = parse(raw.rstrip(b"\r"))
            nick, _, userhost = prefix.partition(b"!")
            from_bot = nick.lower() == bot
            if command == b"PING":
                sock.sendall(b"PONG :" + (params[-1] if params else b"") + b"\r\n")
            elif command in (b"376", b"422") and state == "register":
                sock.sendall(b"JOIN " + channel + b"\r\n")
                state = "join"
            elif command == b"366" and state == "join":
                state = "wait for the bot"
                say("READY")
            elif command == b"JOIN" and from_bot and state == "wait for the bot":
                say("JOINED " + userhost.partition(b"@")[0].decode("latin-1"))
                sock.sendall(b"PRIVMSG " + channel + b" :!info\r\n")
                state = "wait for the box"
            elif command == b"PRIVMSG" and from_bot and state == "wait for the box":
                box.append(params[-1] if len(params) > 1 else b"")
                if len(box) == len(INFO_BOX):
                    wrong = [i + 1 for i, (got, want) in enumerate(zip(box, INFO_BOX)) if got != want]
                    say("INFO OK" if not wrong else "INFO BAD lines %s differ, first %r" % (wrong, box[wrong[0] - 1]))
                    state = "wait for the quit"
            elif command == b"QUIT" and from_bot:
                say("QUIT " + (params[-1] if params else b"").decode("latin-1"))
                if state != "wait for the quit":
                    say("INFO BAD quit while " + state)
                    return 1
                sock.sendall(b"QUIT :done\r\n")
                return 0


def profile(folder, name, server, port, nick, channel):
    """One 152-byte record: length-prefixed Name (50) at 0, Server (50) at 51,
    the port little-endian at 102, Nick (20) at 104, Channel (25) at 125."""
    record = bytearray(152)
    for offset, size, text in ((0, 50, name), (51, 50, server), (104, 20, nick), (125, 25, channel)):
        data = text.encode("latin-1")
        if len(data) > size:
            raise SystemExit("profile: %r is longer than %d bytes" % (text, size))
        record[offset] = len(data)
        record[offset + 1:offset + 1 + len(data)] = data
    record[102:104] = struct.pack("<H", port)
    os.makedirs(os.path.join(folder, "PROFILES"), exist_ok=True)
    with open(os.path.join(folder, "PROFILES", "profiles.dat"), "ab") as f:
        f.write(record)
    return 0


def shortcut(path):
    """The parts of a .lnk (MS-SHLLINK) a Start-menu entry is made of."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 0x4C or struct.unpack_from("<I", data)[0] != 0x4C:
        raise SystemExit("shortcut: %s is no shell link" % path)
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & 0x2:  # HasLinkInfo
        size, header, info_flags, _, base, _, suffix = struct.unpack_from("<7I", data, at)
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            if header >= 0x24:
                base_u, suffix_u = struct.unpack_from("<2I", data, at + 28)
                text = lambda off: data[at + off:].decode("utf-16-le", "replace").split("\0")[0]
                target = text(base_u) + text(suffix_u)
            else:
                text = lambda off: data[at + off:].split(b"\0")[0].decode("latin-1")
                target = text(base) + text(suffix)
        at += size
    strings = {}
    unicode = bool(flags & 0x80)
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            width = 2 if unicode else 1
            raw = data[at:at + count * width]
            # Some writers count the terminating NUL as well.
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += count * width
    print(target)
    print(strings.get("folder", ""))
    print(strings.get("arguments", ""))
    return 0


def shot(xwd, png, crop):
    with open(xwd, "rb") as f:
        data = f.read()
    order = ">" if struct.unpack(">I", data[:4])[0] < 4096 else "<"
    h = struct.unpack(order + "25I", data[:100])
    header_size, depth, width, height = h[0], h[3], h[4], h[5]
    byte_order, bpp, stride, ncolors = h[7], h[11], h[12], h[19]
    masks = h[14:17]
    if bpp != 32 or depth != 24:
        raise SystemExit("shot: only 24-bit screens (Xvfb -screen 0 WxHx24), not depth %d/%d bpp" % (depth, bpp))
    pixels = header_size + 12 * ncolors
    x0, y0, w, hgt = crop or (0, 0, width, height)
    x0, y0 = max(0, x0), max(0, y0)
    w, hgt = min(w, width - x0), min(hgt, height - y0)
    # Each colour is one byte of the 32-bit pixel: taken out by slicing, row by row.
    where = []
    for mask in masks:
        shift = (mask & -mask).bit_length() - 1
        if mask >> shift != 0xFF or shift % 8:
            raise SystemExit("shot: colour masks not byte-aligned")
        where.append(shift // 8 if byte_order == 0 else 3 - shift // 8)
    rows = bytearray()
    for y in range(y0, y0 + hgt):
        start = pixels + y * stride + 4 * x0
        line = data[start:start + 4 * w]
        rgb = bytearray(3 * w)
        for colour, index in enumerate(where):
            rgb[colour::3] = line[index::4]
        rows += b"\0" + rgb

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(png, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, hgt, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    return 0


def main(argv):
    if len(argv) == 6 and argv[0] == "watch":
        return watch(argv[1], int(argv[2]), argv[3], argv[4], float(argv[5]))
    if len(argv) == 7 and argv[0] == "profile":
        return profile(argv[1], argv[2], argv[3], int(argv[4]), argv[5], argv[6])
    if len(argv) == 2 and argv[0] == "shortcut":
        return shortcut(argv[1])
    if len(argv) in (3, 7) and argv[0] == "shot":
        return shot(argv[1], argv[2], tuple(int(v) for v in argv[3:]) if len(argv) == 7 else None)
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
