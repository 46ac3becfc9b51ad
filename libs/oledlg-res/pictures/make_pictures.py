#!/usr/bin/env python3
"""Draws the result pictures of Paste Special and the pointers, and writes
them as the files the resource script reads (run it after changing them):

    result_60x30.bmp, result_60x40.bmp, result_90x60.bmp   the three strips
    pointers.rc                                            icon and pointers

Each strip holds seven images stacked from the top, on cyan (drawn
transparent): 0 clipboard and document, 1 application window whose chart
goes into a document, 2 the same as an icon, 3 two documents linked by an
arrow, 4 the same as an icon, 5 and 6 grey forms of 3 and 4.
"""
import os
import struct

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY = range(9)
RED, LIME, YELLOW, BLUE, FUCHSIA, CYAN, WHITE = range(9, 16)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[CYAN] * w for _ in range(h)]

    def rect(self, x0, y0, x1, y1, fill, frame=BLACK):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                edge = x in (x0, x1 - 1) or y in (y0, y1 - 1)
                self.px[y][x] = frame if (edge and frame is not None) else fill

    def hline(self, x0, x1, y, c):
        for x in range(max(0, x0), min(self.w, x1)):
            if 0 <= y < self.h:
                self.px[y][x] = c


def document(c, x0, y0, x1, y1, lines=True):
    c.rect(x0, y0, x1, y1, WHITE)
    if lines:
        for y in range(y0 + 3, y1 - 2, 3):
            c.hline(x0 + 2, x1 - 2, y, SILVER)


def chart(c, x0, y0, x1, y1, colours):
    n = len(colours)
    bw = max(1, (x1 - x0) // (2 * n))
    for i, col in enumerate(colours):
        top = y0 + (y1 - y0) * (n - i) // (n + 1)
        bx = x0 + i * 2 * bw + bw // 2
        c.rect(bx, top, bx + bw, y1, col, None)


def arrow(c, x0, x1, y):
    c.hline(x0, x1, y, BLACK)
    for d in range(1, 3):
        c.hline(x1 - 1 - d, x1 - d, y - d, BLACK)
        c.hline(x1 - 1 - d, x1 - d, y + d, BLACK)


def image(w, h, kind):
    c = Canvas(w, h)
    s = w / 60.0
    grey = kind >= 5
    colours = [GREY, SILVER, GREY] if grey else [RED, BLUE, GREEN]
    k = kind - 2 if grey else kind
    if k == 0:
        c.rect(int(4 * s), 2, int(24 * s), h - 2, OLIVE)           # clipboard
        c.rect(int(10 * s), 1, int(18 * s), 4, SILVER)              # its clip
        document(c, int(7 * s), 5, int(21 * s), h - 5)
        arrow(c, int(26 * s), int(34 * s), h // 2)
        document(c, int(36 * s), 2, int(56 * s), h - 2)
    elif k in (1, 2):
        c.rect(int(2 * s), 2, int(26 * s), h - 2, WHITE)            # application window
        c.rect(int(2 * s), 2, int(26 * s), 2 + max(3, h // 8), NAVY)
        chart(c, int(5 * s), 2 + h // 3, int(23 * s), h - 4, colours)
        arrow(c, int(28 * s), int(34 * s), h // 2)
        document(c, int(36 * s), 2, int(56 * s), h - 2)
        if k == 1:
            chart(c, int(39 * s), h // 3, int(53 * s), h - 5, colours)
        else:
            c.rect(int(42 * s), h // 2 - 3, int(50 * s), h // 2 + 4, YELLOW)
    else:
        document(c, int(2 * s), 2, int(22 * s), h - 2, lines=False)
        chart(c, int(4 * s), h // 3, int(20 * s), h - 5, colours)
        arrow(c, int(24 * s), int(34 * s), h // 2)
        document(c, int(36 * s), 2, int(56 * s), h - 2, lines=False)
        if k == 3:
            chart(c, int(38 * s), h // 3, int(54 * s), h - 5, [GREY, SILVER, GREY])
        else:
            c.rect(int(42 * s), h // 2 - 3, int(50 * s), h // 2 + 4, GREY)
    return c.px


def write_strip(path, w, h, total):
    rows = []
    for kind in range(7):
        rows += image(w, h, kind)
    while len(rows) < total:
        rows.append([CYAN] * w)
    stride = ((w + 1) // 2 + 3) & ~3
    bits = b""
    for row in reversed(rows):
        line = bytearray()
        for x in range(0, w, 2):
            hi = row[x]
            lo = row[x + 1] if x + 1 < w else 0
            line.append((hi << 4) | lo)
        bits += bytes(line) + b"\0" * (stride - len(line))
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, w, total, 1, 4, 0, len(bits), 2835, 2835, 16, 0)
    offset = 14 + len(info) + len(table)
    header = b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + table + bits)


def pointer(shape, size=32):
    rows = []
    for y in range(size):
        rows.append("".join(shape(x, y) for x in range(size)))
    return rows


def pointers_rc(path):
    def exclamation(x, y):
        dx, dy = x - 15.5, y - 15.5
        if dx * dx + dy * dy > 15 * 15:
            return "."
        if 14 <= x <= 17 and (5 <= y <= 19 or 23 <= y <= 26):
            return "k"
        return "y"

    def arrowhead(x, y):
        if y < 20 and x <= y // 2 + 1 and x <= 10:
            return "k" if x == 0 or x == y // 2 + 1 or y == 19 else "w"
        return "."

    def cross(x, y):
        return "k" if x in (15, 16) or y in (15, 16) else "."

    def ring(x, y):
        dx, dy = x - 15.5, y - 15.5
        d = dx * dx + dy * dy
        return "k" if 60 < d < 100 else "."

    def box(x, y):
        return "k" if (x in (8, 23) or y in (8, 23)) and 8 <= x <= 23 and 8 <= y <= 23 else "."

    lines = ["# Generated by pictures/make_pictures.py: the prompts' icon and five",
             "# pointers that no code of the library loads.", ""]
    lines.append("ICON 32271 BEGIN")
    lines.append('    COLOR "." TRANSPARENT COLOR "k" 0x000000 COLOR "y" 0xFFFF00')
    lines += [f'    "{r}"' for r in pointer(exclamation)]
    lines.append("END")
    for pid, shape, hot in ((32330, arrowhead, (0, 0)), (32331, cross, (15, 15)),
                            (32332, ring, (15, 15)), (32333, box, (15, 15)),
                            (32334, cross, (15, 15))):
        lines.append("")
        lines.append(f"CURSOR {pid} BEGIN")
        lines.append(f"    HOTSPOT {hot[0]}, {hot[1]}")
        lines.append('    COLOR "." TRANSPARENT COLOR "k" 0x000000 COLOR "w" 0xFFFFFF')
        lines += [f'    "{r}"' for r in pointer(shape)]
        lines.append("END")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_strip(os.path.join(here, "result_60x30.bmp"), 60, 30, 210)
    write_strip(os.path.join(here, "result_60x40.bmp"), 60, 40, 280)
    write_strip(os.path.join(here, "result_90x60.bmp"), 90, 60, 421)
    pointers_rc(os.path.join(here, "pointers.rc"))
