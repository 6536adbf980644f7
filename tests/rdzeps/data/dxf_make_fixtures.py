#!/usr/bin/python3
"""Writes the DXF fixtures of the DXF reader's tests with ezdxf (Debian's python3-ezdxf).

Run from anywhere: /usr/bin/python3 tests/rdzeps/data/dxf_make_fixtures.py
The files are written beside this script and committed; the tests read them as they stand.

dxf_plant.dxf (CR LF line ends, as a file from another system would have):
  - block INNER: a closed polyline square 0..1 with thickness 2 (four extruded sides)
  - block OUTER: INNER inserted at (10, 0, 0) rotated 90 degrees, and a 3DFACE
  - block LOOP: a line with thickness that inserts LOOP itself (must end)
  - model space: OUTER inserted at (100, 200, 0) at scale 2; LOOP inserted once;
    a closed polyline of two vertices (0,0) and (2,0) with bulge 1 on both (a circle of radius 1);
    a square 3DFACE of area 1 at z = 5; a polyface of two quads (a 2 x 1 strip);
    a flat LINE and an LWPOLYLINE (both dropped); a LINE on a frozen layer with thickness (dropped).
dxf_r12.dxf: the same square 3DFACE and a CIRCLE with thickness, in the oldest format ezdxf writes.
dxf_sheet.dxf: a 2-D sheet that gives no display object: 6 flat LINEs (a frame and a cross),
  3 LWPOLYLINEs, 2 flat CIRCLEs and an ARC, and an INSERT of a block of flat lines.
dxf_minsert.dxf: inserts of a block of two 3DFACEs that place arrays of rows and columns (turned,
  scaled, mirrored, at negative spacings, along a tilted extrusion, 1 x 1, a spacing of 0);
  dxf_minsert.txt holds, for each insert in turn, the corners of every face of every copy as
  ezdxf's own expansion of the array gives them, one face a line of twelve numbers.
"""
import os

import ezdxf

here = os.path.dirname(os.path.abspath(__file__))


def plant():
    doc = ezdxf.new("R2000")
    doc.layers.add("PIPES", color=5)
    doc.layers.add("HIDDEN", color=3).freeze()

    inner = doc.blocks.new("INNER", base_point=(0, 0, 0))
    inner.add_polyline2d([(0, 0), (1, 0), (1, 1), (0, 1)], close=True, dxfattribs={"thickness": 2})

    outer = doc.blocks.new("OUTER", base_point=(0, 0, 0))
    outer.add_blockref("INNER", (10, 0, 0), dxfattribs={"rotation": 90})
    outer.add_3dface([(0, 0, 0), (3, 0, 0), (3, 3, 0), (0, 3, 0)])

    loop = doc.blocks.new("LOOP", base_point=(0, 0, 0))
    loop.add_line((0, 0, 0), (1, 0, 0), dxfattribs={"thickness": 1})
    loop.add_blockref("LOOP", (5, 0, 0))

    msp = doc.modelspace()
    msp.add_blockref("OUTER", (100, 200, 0), dxfattribs={"xscale": 2, "yscale": 2, "zscale": 2})
    msp.add_blockref("LOOP", (0, -50, 0))
    circle = msp.add_polyline2d([(0, 0), (2, 0)], close=True)
    for v in circle.vertices:
        v.dxf.bulge = 1
    msp.add_3dface([(0, 0, 5), (1, 0, 5), (1, 1, 5), (0, 1, 5)])
    mesh = msp.add_polyface()
    mesh.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    mesh.append_face([(1, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 0)])
    mesh.optimize()
    msp.add_line((0, 0, 0), (5, 5, 0))
    msp.add_lwpolyline([(0, 0), (1, 1), (2, 0)])
    msp.add_line((0, 0, 0), (1, 0, 0), dxfattribs={"layer": "HIDDEN", "thickness": 1})
    path = os.path.join(here, "dxf_plant.dxf")
    doc.saveas(path)
    with open(path, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n")
    with open(path, "wb") as f:
        f.write(text.replace(b"\n", b"\r\n"))


def r12():
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    msp.add_circle((1, 2, 3), 0.5, dxfattribs={"thickness": 4})
    doc.saveas(os.path.join(here, "dxf_r12.dxf"))


def sheet():
    doc = ezdxf.new("R2000")
    doc.layers.add("BORDER", color=7)
    mark = doc.blocks.new("MARK", base_point=(0, 0, 0))
    mark.add_line((0, 0), (1, 1))
    mark.add_line((0, 1), (1, 0))
    msp = doc.modelspace()
    for a, b in [((0, 0), (420, 0)), ((420, 0), (420, 297)), ((420, 297), (0, 297)), ((0, 297), (0, 0)),
                 ((10, 10), (410, 287)), ((10, 287), (410, 10))]:
        msp.add_line(a, b, dxfattribs={"layer": "BORDER"})
    for k in range(3):
        msp.add_lwpolyline([(20 + 40 * k, 20), (50 + 40 * k, 20), (50 + 40 * k, 60)], close=k == 2)
    msp.add_circle((200, 150), 30)
    msp.add_circle((200, 150), 10)
    msp.add_arc((300, 150), 20, 0, 90)
    msp.add_blockref("MARK", (100, 100))
    doc.saveas(os.path.join(here, "dxf_sheet.dxf"))


def minsert():
    doc = ezdxf.new("R2000")
    cell = doc.blocks.new("CELL", base_point=(1, 0.5, 0))
    cell.add_3dface([(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)])
    cell.add_3dface([(0, 0, 0), (2, 0, 0), (2, 0, 1.5), (0, 0, 1.5)])
    msp = doc.modelspace()
    cases = [
        # columns, rows, column spacing, row spacing, other groups
        (3, 2, 4.0, 3.0, {}),
        (2, 3, 2.5, 1.5, {"rotation": 30}),
        (3, 2, 5.0, 2.0, {"rotation": 120, "xscale": 2, "yscale": -1, "zscale": 0.5}),
        (2, 2, -3.0, -2.0, {"rotation": 45}),
        (2, 3, 3.0, 4.0, {"rotation": 10, "extrusion": (0.3, 0.4, 0.866)}),
        (1, 1, 6.0, 6.0, {"rotation": 15}),
        (3, 2, 0.0, 2.0, {}),
    ]
    for k, (columns, rows, dx, dy, attribs) in enumerate(cases):
        ref = msp.add_blockref("CELL", (10 * k, -5 * k, k), dxfattribs=attribs)
        ref.grid(size=(rows, columns), spacing=(dy, dx))
    doc.saveas(os.path.join(here, "dxf_minsert.dxf"))
    with open(os.path.join(here, "dxf_minsert.txt"), "w") as out:
        for ref in msp.query("INSERT"):
            for copy in ref.multi_insert():
                for face in copy.virtual_entities():
                    corners = [face.dxf.get("vtx%d" % i) for i in range(4)]
                    out.write(" ".join(repr(c[a]) for c in corners for a in range(3)) + "\n")


if __name__ == "__main__":
    minsert()
    plant()
    r12()
    sheet()
