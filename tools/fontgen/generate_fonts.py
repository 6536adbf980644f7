#!/usr/bin/python3
"""Rasterises the program's bitmap fonts from the DejaVu faces into readable glyph sources.

Run once with Debian's Python and Pillow (python3-pil), from the repository root:

    /usr/bin/python3 tools/fontgen/generate_fonts.py resources/fonts

Each font becomes one text file NAME.glyphs: a header, then per character its metrics and its rows
of '#' (ink) and '.' (paper). The build compiles these into the FONT layout (tools/fontc). The
sources are committed; this script is only needed to make them again.
"""

import os
import sys

from PIL import ImageFont

from symbol_glyphs import symbol_glyphs

FACE_DIR = "/usr/share/fonts/truetype/dejavu"

# Family name: (face file, monospaced, coverage 0-255 from which a pixel counts as ink). The serif
# face has thin strokes that need a lower threshold to stay connected.
FAMILIES = {
    "mono821": ("DejaVuSansMono.ttf", True, 100),
    "mono821b": ("DejaVuSansMono-Bold.ttf", True, 100),
    "swiss742b": ("DejaVuSans-Bold.ttf", False, 100),
    "dutch801": ("DejaVuSerif.ttf", False, 80),
}
# Faces that serve only single fonts named below (not the families' size series).
SINGLE_FACES = {
    "fix": ("DejaVuSansMono.ttf", True, 100),
    "triana": ("DejaVuSans.ttf", False, 100),
}
SIZES = [14, 18, 22, 24, 30, 36]
# Two further names the forms ask for, spelt as they ask for them.
# The material editor's gauge labels (fix.7) and colour-bar label (triana.8) are small faces with
# cells of 12 and 13 pixels.
EXTRA = [("MONO821.10", "mono821", 10), ("mono821.15", "mono821", 15), ("fix.7", "fix", 12),
         ("triana.8", "triana", 13)]

# Families whose fonts also carry the list symbols (symbol_glyphs.py): the manipulation list's font.
SYMBOL_FAMILIES = {"mono821b"}
# Latin-1 characters that have glyphs: printable ASCII and the upper half.
CHARACTERS = list(range(32, 127)) + list(range(160, 256))
MAX_BITS = 65536


def pixel_size_for(face, cell):
    """The largest pixel size whose ascent and descent fit the cell height."""
    best = 4
    for size in range(4, 4 * cell):
        ascent, descent = ImageFont.truetype(face, size).getmetrics()
        if ascent + descent <= cell:
            best = size
    return best


def render(face, cell, monospaced, threshold):
    size = pixel_size_for(face, cell)
    font = ImageFont.truetype(face, size, layout_engine=ImageFont.Layout.BASIC)
    ascent, descent = font.getmetrics()
    baseline = ascent + (cell - ascent - descent) // 2
    mono_advance = round(font.getlength("M"))
    glyphs = []
    for code in CHARACTERS:
        ch = chr(code)
        advance = mono_advance if monospaced else max(1, round(font.getlength(ch)))
        mask, (ox, oy) = font.getmask2(ch, mode="L", anchor="ls")
        w, h = mask.size
        ink = [(x, y) for y in range(h) for x in range(w) if mask.getpixel((x, y)) >= threshold]
        rows = []
        left = top = 0
        if ink:
            x0 = min(x for x, _ in ink)
            x1 = max(x for x, _ in ink) + 1
            y0 = min(y for _, y in ink)
            y1 = max(y for _, y in ink) + 1
            left = ox + x0
            top = baseline + oy + y0
            if left < 0:  # no negative bearings in the format: move the glyph right
                left = 0
            lit = set(ink)
            for y in range(y0, y1):
                cell_row = top + (y - y0)
                if cell_row < 0 or cell_row >= cell:
                    continue
                rows.append("".join("#" if (x, y) in lit else "." for x in range(x0, x1)))
            top = max(0, top)
        width = len(rows[0]) if rows else 0
        if width == 0:
            rows = []
        glyphs.append((code, advance, left, top, width, len(rows), rows))
    return size, glyphs


def write_source(path, name, face_file, size, cell, glyphs):
    bits = sum(((w + 7) // 8 * h + 1) & ~1 for _, _, _, _, w, h, _ in glyphs)
    if len(glyphs) > 255 or bits > MAX_BITS:
        raise SystemExit(f"{name}: {len(glyphs)} glyphs, {bits} bytes of bits: too large")
    with open(path, "w", encoding="ascii") as out:
        out.write(f"# Bitmap font {name}, rasterised from {face_file} at {size} pixels.\n")
        out.write("# DejaVu fonts: see LICENSE-DejaVu.txt beside this file.\n")
        out.write("# glyph CODE advance A left L top T width W height H, then H rows of W '#' or '.'.\n")
        out.write(f"font {name}\ncell {cell}\n")
        for code, advance, left, top, width, height, rows in glyphs:
            out.write(f"glyph {code} advance {advance} left {left} top {top} width {width} height {height}\n")
            for row in rows:
                out.write(row + "\n")


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "resources/fonts"
    os.makedirs(out_dir, exist_ok=True)
    fonts = [(f"{family}.{size}", family, size) for family in FAMILIES for size in SIZES] + EXTRA
    for name, family, cell in fonts:
        face_file, monospaced, threshold = {**FAMILIES, **SINGLE_FACES}[family]
        size, glyphs = render(os.path.join(FACE_DIR, face_file), cell, monospaced, threshold)
        if name == "MONO821.10":
            a = next(g for g in glyphs if g[0] == 65)
            if a[1:6] != (5, 0, 2, 5, 6):
                raise SystemExit(f"MONO821.10: the A must be advance 5, left 0, top 2, 5 x 6; got {a[1:6]}")
        if family.startswith("mono") and cell == 18 and glyphs[33][1] != 9:
            raise SystemExit(f"{name}: mono cells at 18 must be 9 wide")
        if family in SYMBOL_FAMILIES:
            advance = next(g for g in glyphs if g[0] == ord("M"))[1]
            glyphs = sorted(glyphs + symbol_glyphs(advance, cell))
        write_source(os.path.join(out_dir, name + ".glyphs"), name, face_file, size, cell, glyphs)
        print(f"{name}: {face_file} at {size} px, {len(glyphs)} glyphs")


if __name__ == "__main__":
    main()
