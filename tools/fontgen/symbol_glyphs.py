#!/usr/bin/python3
"""Adds the list symbols to glyph sources: a check mark across three cells and a colour swatch.

The display-set manipulation list shows an "on" flag as the characters 0x96, 0x97, 0x98 (one check
mark, three cells wide) and a set's colour as a solid block, 0x0F, 0x10, 0x11, drawn over its
outline, 0x12, 0x13, 0x14, in black. These are drawn here, not taken from a face, so that every
size of a monospaced font gets them at its own cell. Run from the repository root:

    python3 tools/fontgen/symbol_glyphs.py resources/fonts/mono821b.*.glyphs

An existing symbol glyph is replaced, so the script may be run again. generate_fonts.py calls
symbol_glyphs() for the same fonts when it makes the sources anew.
"""

import re
import sys

CHECK = (0x96, 0x97, 0x98)
FILL = (0x0F, 0x10, 0x11)
OUTLINE = (0x12, 0x13, 0x14)
SYMBOLS = set(CHECK + FILL + OUTLINE)


def check_mark(advance, cell):
    """The ink of a check mark over three cells: a short stroke down, a long one up."""
    width = 3 * advance
    thickness = max(2, cell // 7)
    points = [(0.18 * width, 0.52 * cell), (0.40 * width, 0.80 * cell), (0.84 * width, 0.16 * cell)]
    ink = set()
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for s in range(steps + 1):
            t = s / steps
            cx, cy = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for dx in range(thickness):
                for dy in range(thickness):
                    x, y = int(cx) + dx - thickness // 2, int(cy) + dy - thickness // 2
                    if 0 <= x < width and 0 <= y < cell:
                        ink.add((x, y))
    return ink


def swatch(advance, cell):
    """The fill and the outline of a box three cells wide, one pixel inside the cell's top and bottom."""
    width = 3 * advance
    top, bottom = 1, cell - 2
    outline = {(x, y) for x in range(width) for y in (top, bottom)}
    outline |= {(x, y) for y in range(top, bottom + 1) for x in (0, width - 1)}
    fill = {(x, y) for x in range(1, width - 1) for y in range(top + 1, bottom)}
    return fill, outline


def split(ink, codes, advance):
    """Cuts ink three cells wide into one glyph per code: (code, advance, left, top, w, h, rows)."""
    glyphs = []
    for i, code in enumerate(codes):
        mine = {(x - i * advance, y) for x, y in ink if i * advance <= x < (i + 1) * advance}
        if not mine:
            glyphs.append((code, advance, 0, 0, 0, 0, []))
            continue
        x0, x1 = min(x for x, _ in mine), max(x for x, _ in mine) + 1
        y0, y1 = min(y for _, y in mine), max(y for _, y in mine) + 1
        rows = ["".join("#" if (x, y) in mine else "." for x in range(x0, x1)) for y in range(y0, y1)]
        glyphs.append((code, advance, x0, y0, x1 - x0, y1 - y0, rows))
    return glyphs


def symbol_glyphs(advance, cell):
    fill, outline = swatch(advance, cell)
    return (split(check_mark(advance, cell), CHECK, advance) + split(fill, FILL, advance)
            + split(outline, OUTLINE, advance))


GLYPH = re.compile(r"glyph (\d+) advance (\d+) left \d+ top \d+ width \d+ height (\d+)$")


def add_to_source(path):
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    head, glyphs, cell, advance = [], {}, None, None
    i = 0
    while i < len(lines):
        line = lines[i]
        m = GLYPH.match(line)
        if m:
            code, height = int(m.group(1)), int(m.group(3))
            glyphs[code] = lines[i:i + 1 + height]
            if code == ord("M"):
                advance = int(m.group(2))
            i += 1 + height
            continue
        if line.startswith("cell "):
            cell = int(line.split()[1])
        if line:
            head.append(line)
        i += 1
    if cell is None or advance is None:
        raise SystemExit(f"{path}: no cell height or no 'M' to take the advance from")
    for code, adv, left, top, width, height, rows in symbol_glyphs(advance, cell):
        glyphs[code] = [f"glyph {code} advance {adv} left {left} top {top} width {width} height {height}"] + rows
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(head + [row for code in sorted(glyphs) for row in glyphs[code]]) + "\n")


if __name__ == "__main__":
    for p in sys.argv[1:]:
        add_to_source(p)
        print(f"{p}: symbol glyphs added")
