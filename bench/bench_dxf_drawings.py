#!/usr/bin/python3
"""Writes the DXF drawings of bench/bench_dxf_shapes.sh, each of a shape that real drawings have.

    bench_dxf_drawings.py DIR [NAME...]

Without names every drawing is written. A drawing already in DIR is kept as it stands.

blocks.dxf        120 blocks of four 3DFACEs, inserted 60,000 times with rotation on 60 layers
blocks_large.dxf  the same blocks, inserted 480,000 times
blocks_deep.dxf   120 blocks of 40 3DFACEs, inserted 30,000 times, on 60 layers
decimals.dxf      200,000 3DFACEs, coordinates with 6 to 8 decimals, CR LF line ends
polyface.dxf      20,000 polyface meshes (closed boxes of 8 vertices and 6 faces), CR LF
scattered.dxf     the scattered 3DFACEs of bench_dxf_faces.sh (200,000, 6 decimals, CR LF)
distinct_10k.dxf  10,000 blocks of two 3DFACEs, each inserted once (one block a component)
distinct_30k.dxf  30,000 such blocks, each inserted once
distinct_100k.dxf 100,000 such blocks, each inserted once, written as newer files are: handles,
                  owners, subclass markers and a BLOCK_RECORD table, CR LF
repeated_5k.dxf   5,000 such blocks, each inserted 20 times
mesh_960k.dxf     one polyface mesh of 960,000 vertices (a 1,000 x 960 grid of quads), CR LF
one_block_20k.dxf one block of 20,000 3DFACEs inserted 30 times with rotation (600,000 faces)
one_block_10k.dxf one block of 10,000 3DFACEs inserted 60 times
one_block_30k.dxf one block of 30,000 3DFACEs inserted 40 times
one_block_60k.dxf one block of 60,000 3DFACEs inserted 13 times
mesh_blocks_50.dxf  five polyface meshes of 80 x 100 vertices in blocks, inserted 50 times in all,
                    scaled (some non-uniformly), mirrored and turned
mesh_blocks_200.dxf the same, 200 inserts
mesh_flat_50.dxf    the meshes of mesh_blocks_50.dxf written out in model space, no blocks
nested_1500.dxf     1,500 blocks nested three deep (500 chains), each inserted once, 200 faces a block
mesh_800x1200.dxf   one polyface mesh of 800 x 1,200 vertices (quads), CR LF
"""
import math
import os
import random
import sys

LAYERS = 60
BLOCKS = 120


def layer_table(out):
    out.write("  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n%d\n" % LAYERS)
    for k in range(LAYERS):
        out.write("  0\nLAYER\n  2\nL%02d\n 70\n0\n 62\n%d\n  6\nCONTINUOUS\n" % (k, 1 + k % 7))
    out.write("  0\nENDTAB\n  0\nENDSEC\n")


def face(out, corners, layer="0"):
    out.write("  0\n3DFACE\n  8\n%s\n" % layer)
    for k, (x, y, z) in enumerate(corners):
        out.write(" 1%d\n%.6f\n 2%d\n%.6f\n 3%d\n%.6f\n" % (k, x, k, y, k, z))


def block_start(out, name, repeat_name=True):
    """A BLOCK record on layer 0 at the origin; group 3 names it again unless told not to."""
    out.write("  0\nBLOCK\n  8\n0\n  2\n%s\n 70\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n" % name)
    if repeat_name:
        out.write("  3\n%s\n" % name)


def block_end(out):
    out.write("  0\nENDBLK\n  8\n0\n")


def blocks(path, faces_per_block, inserts, seed, block_count=BLOCKS):
    rng = random.Random(seed)
    with open(path, "w", newline="\n") as out:
        layer_table(out)
        out.write("  0\nSECTION\n  2\nBLOCKS\n")
        for b in range(block_count):
            block_start(out, "B%03d" % b)
            for _ in range(faces_per_block):
                x, y, z = rng.uniform(0, 4), rng.uniform(0, 4), rng.uniform(0, 3)
                w, h = rng.uniform(0.2, 1), rng.uniform(0.2, 1)
                if rng.random() < 0.5:
                    corners = [(x, y, z), (x + w, y, z), (x + w, y + h, z), (x, y + h, z)]
                else:
                    corners = [(x, y, z), (x + w, y, z), (x + w, y, z + h), (x, y, z + h)]
                face(out, corners)
            block_end(out)
        out.write("  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n")
        side = max(1.0, math.sqrt(inserts) * 6)
        for _ in range(inserts):
            out.write("  0\nINSERT\n  8\nL%02d\n  2\nB%03d\n 10\n%.3f\n 20\n%.3f\n 30\n%.3f\n 50\n%.1f\n" %
                      (rng.randrange(LAYERS), rng.randrange(block_count), rng.uniform(0, side), rng.uniform(0, side),
                       rng.uniform(0, 20), rng.uniform(0, 360)))
        out.write("  0\nENDSEC\n  0\nEOF\n")


def decimals(path):
    rng = random.Random(3)
    with open(path, "w", newline="\r\n") as out:
        out.write("  0\nSECTION\n  2\nENTITIES\n")
        for _ in range(200000):
            x, y, z = rng.uniform(0, 2000), rng.uniform(0, 2000), rng.uniform(0, 200)
            d = rng.uniform(0.1, 2)
            corners = [(x, y, z), (x + d, y, z), (x + d, y + d, z + rng.uniform(-0.5, 0.5)), (x, y + d, z)]
            out.write("  0\n3DFACE\n  8\nL%02d\n" % rng.randrange(LAYERS))
            for k, c in enumerate(corners):
                for axis in range(3):
                    out.write(" %d%d\n%.*f\n" % (axis + 1, k, rng.choice((6, 7, 8)), c[axis]))
        out.write("  0\nENDSEC\n  0\nEOF\n")


def polyface(path):
    rng = random.Random(5)
    cube = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
    quads = [(1, 4, 3, 2), (5, 6, 7, 8), (1, 2, 6, 5), (2, 3, 7, 6), (3, 4, 8, 7), (4, 1, 5, 8)]
    with open(path, "w", newline="\r\n") as out:
        out.write("  0\nSECTION\n  2\nENTITIES\n")
        for _ in range(20000):
            x, y, z = rng.uniform(0, 3000), rng.uniform(0, 3000), rng.uniform(0, 100)
            sx, sy, sz = rng.uniform(0.5, 4), rng.uniform(0.5, 4), rng.uniform(0.5, 4)
            out.write("  0\nPOLYLINE\n  8\nL%02d\n 66\n1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n64\n 71\n8\n 72\n6\n" %
                      rng.randrange(LAYERS))
            for cx, cy, cz in cube:
                out.write("  0\nVERTEX\n  8\n0\n 10\n%.6f\n 20\n%.6f\n 30\n%.6f\n 70\n192\n" %
                          (x + cx * sx, y + cy * sy, z + cz * sz))
            for q in quads:
                out.write("  0\nVERTEX\n  8\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n128\n"
                          " 71\n%d\n 72\n%d\n 73\n%d\n 74\n%d\n" % q)
            out.write("  0\nSEQEND\n  8\n0\n")
        out.write("  0\nENDSEC\n  0\nEOF\n")


def scattered(path, count=200000):
    # bench_dxf_faces.sh writes its drawing through this too.
    rng = random.Random(7)
    with open(path, "w", newline="\r\n") as out:
        out.write("  0\nSECTION\n  2\nENTITIES\n")
        for _ in range(count):
            x, y, z = rng.uniform(0, 5000), rng.uniform(0, 5000), rng.uniform(0, 300)
            out.write("  0\n3DFACE\n  8\n0\n")
            corners = [(x, y, z), (x + rng.uniform(0.1, 3), y, z), (x, y + rng.uniform(0.1, 3), z),
                       (x, y, z + rng.uniform(0.1, 3))]
            for k, (cx, cy, cz) in enumerate(corners):
                out.write(f" 1{k}\n{cx:.6f}\n 2{k}\n{cy:.6f}\n 3{k}\n{cz:.6f}\n")
        out.write("  0\nENDSEC\n  0\nEOF\n")


def component_faces(rng):
    """The two 3DFACEs of a component block: a small box's bottom and one side."""
    x, y, z = rng.uniform(0, 2), rng.uniform(0, 2), rng.uniform(0, 2)
    w, h = rng.uniform(0.2, 1), rng.uniform(0.2, 1)
    return [[(x, y, z), (x + w, y, z), (x + w, y + h, z), (x, y + h, z)],
            [(x, y, z), (x + w, y, z), (x + w, y, z + h), (x, y, z + h)]]


def distinct(path, count, inserts_each, seed):
    # Blocks are inserted in an order other than their own, as exported plants list them.
    rng = random.Random(seed)
    with open(path, "w", newline="\n") as out:
        layer_table(out)
        out.write("  0\nSECTION\n  2\nBLOCKS\n")
        for b in range(count):
            block_start(out, "C%06d" % b)
            for corners in component_faces(rng):
                face(out, corners)
            block_end(out)
        out.write("  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n")
        order = [b for b in range(count) for _ in range(inserts_each)]
        rng.shuffle(order)
        side = math.sqrt(len(order)) * 4
        for b in order:
            out.write("  0\nINSERT\n  8\nL%02d\n  2\nC%06d\n 10\n%.3f\n 20\n%.3f\n 30\n%.3f\n 50\n%.1f\n" %
                      (rng.randrange(LAYERS), b, rng.uniform(0, side), rng.uniform(0, side), rng.uniform(0, 20),
                       rng.uniform(0, 360)))
        out.write("  0\nENDSEC\n  0\nEOF\n")


def distinct_verbose(path, count, seed):
    # As newer writers lay a drawing out: every object with its handle and owner, subclass markers,
    # a BLOCK_RECORD entry for each block, and the two model and paper space blocks.
    rng = random.Random(seed)
    handle = iter(range(0x100, 1 << 40))

    def h():
        return "%X" % next(handle)

    names = ["C%06d" % b for b in range(count)]
    with open(path, "w", newline="\r\n") as out:
        out.write("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\nFFFFFFF\n"
                  "  0\nENDSEC\n")
        out.write("  0\nSECTION\n  2\nTABLES\n")
        out.write("  0\nTABLE\n  2\nLAYER\n  5\n2\n330\n0\n100\nAcDbSymbolTable\n 70\n%d\n" % LAYERS)
        for k in range(LAYERS):
            out.write("  0\nLAYER\n  5\n%s\n330\n2\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n"
                      "  2\nL%02d\n 70\n0\n 62\n%d\n  6\nContinuous\n370\n-3\n390\nF\n" % (h(), k, 1 + k % 7))
        out.write("  0\nENDTAB\n")
        records = {}
        out.write("  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n330\n0\n100\nAcDbSymbolTable\n 70\n%d\n" %
                  (count + 2))
        for name in ["*Model_Space", "*Paper_Space"] + names:
            records[name] = h()
            out.write("  0\nBLOCK_RECORD\n  5\n%s\n330\n1\n100\nAcDbSymbolTableRecord\n"
                      "100\nAcDbBlockTableRecord\n  2\n%s\n340\n0\n 70\n0\n280\n1\n281\n0\n" %
                      (records[name], name))
        out.write("  0\nENDTAB\n  0\nENDSEC\n")
        out.write("  0\nSECTION\n  2\nBLOCKS\n")
        for name in ["*Model_Space", "*Paper_Space"] + names:
            owner = records[name]
            out.write("  0\nBLOCK\n  5\n%s\n330\n%s\n100\nAcDbEntity\n  8\n0\n100\nAcDbBlockBegin\n"
                      "  2\n%s\n 70\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  3\n%s\n  1\n\n" % (h(), owner, name, name))
            if name[0] != "*":
                for corners in component_faces(rng):
                    out.write("  0\n3DFACE\n  5\n%s\n330\n%s\n100\nAcDbEntity\n  8\n0\n100\nAcDbFace\n" %
                              (h(), owner))
                    for k, (x, y, z) in enumerate(corners):
                        out.write(" 1%d\n%.15g\n 2%d\n%.15g\n 3%d\n%.15g\n" % (k, x, k, y, k, z))
            out.write("  0\nENDBLK\n  5\n%s\n330\n%s\n100\nAcDbEntity\n  8\n0\n100\nAcDbBlockEnd\n" % (h(), owner))
        out.write("  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n")
        order = names[:]
        rng.shuffle(order)
        side = math.sqrt(count) * 4
        model = records["*Model_Space"]
        for name in order:
            out.write("  0\nINSERT\n  5\n%s\n330\n%s\n100\nAcDbEntity\n  8\nL%02d\n100\nAcDbBlockReference\n"
                      "  2\n%s\n 10\n%.15g\n 20\n%.15g\n 30\n%.15g\n 50\n%.15g\n" %
                      (h(), model, rng.randrange(LAYERS), name, rng.uniform(0, side), rng.uniform(0, side),
                       rng.uniform(0, 20), rng.uniform(0, 360)))
        out.write("  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  5\nC\n330\n0\n"
                  "100\nAcDbDictionary\n281\n1\n  0\nENDSEC\n  0\nEOF\n")


def mesh(path, columns=1000, rows=960):
    # One polyface mesh: a gently rolling grid of quads.
    with open(path, "w", newline="\r\n") as out:
        out.write("  0\nSECTION\n  2\nENTITIES\n")
        out.write("  0\nPOLYLINE\n  8\n0\n 66\n1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n64\n 71\n%d\n 72\n%d\n" %
                  (columns * rows, (columns - 1) * (rows - 1)))
        for j in range(rows):
            for i in range(columns):
                z = math.sin(i * 0.05) * math.cos(j * 0.07) * 3
                out.write("  0\nVERTEX\n  8\n0\n 10\n%.4f\n 20\n%.4f\n 30\n%.4f\n 70\n192\n" % (i * 0.5, j * 0.5, z))
        for j in range(rows - 1):
            for i in range(columns - 1):
                a = j * columns + i + 1
                out.write("  0\nVERTEX\n  8\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n128\n"
                          " 71\n%d\n 72\n%d\n 73\n%d\n 74\n%d\n" % (a, a + 1, a + 1 + columns, a + columns))
        out.write("  0\nSEQEND\n  8\n0\n  0\nENDSEC\n  0\nEOF\n")


MESH_COLUMNS, MESH_ROWS = 80, 100


def mesh_vertices(k, columns=MESH_COLUMNS, rows=MESH_ROWS):
    """The vertices of the k-th rolling grid, row by row."""
    return [(i * 0.1, j * 0.1, math.sin(i * (0.05 + 0.01 * k)) * math.cos(j * (0.07 - 0.005 * k)))
            for j in range(rows) for i in range(columns)]


def mesh_quads(columns=MESH_COLUMNS, rows=MESH_ROWS):
    return [(a, a + 1, a + 1 + columns, a + columns)
            for j in range(rows - 1) for i in range(columns - 1) for a in [j * columns + i + 1]]


def write_polyface(out, vertices, quads, layer="0"):
    out.write("  0\nPOLYLINE\n  8\n%s\n 66\n1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n64\n 71\n%d\n 72\n%d\n" %
              (layer, len(vertices), len(quads)))
    for x, y, z in vertices:
        out.write("  0\nVERTEX\n  8\n%s\n 10\n%.6f\n 20\n%.6f\n 30\n%.6f\n 70\n192\n" % (layer, x, y, z))
    for q in quads:
        out.write("  0\nVERTEX\n  8\n%s\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n128\n"
                  " 71\n%d\n 72\n%d\n 73\n%d\n 74\n%d\n" % ((layer,) + q))
    out.write("  0\nSEQEND\n  8\n%s\n" % layer)


def mesh_inserts(inserts, seed):
    """Inserts of the five mesh blocks: block, point, scales and rotation; a third are mirrored and a
    sixth scaled unevenly."""
    rng = random.Random(seed)
    side = math.sqrt(inserts) * 12
    out = []
    for n in range(inserts):
        s = rng.uniform(0.5, 2)
        scale = [s, s, s]
        if n % 3 == 1:
            scale[0] = -s
        if n % 6 == 5:
            scale = [s, s * rng.uniform(0.5, 1.5), s * rng.uniform(0.5, 1.5)]
        out.append((n % 5, (rng.uniform(0, side), rng.uniform(0, side), rng.uniform(0, 20)), scale,
                    rng.uniform(0, 360)))
    return out


def mesh_blocks(path, inserts, seed):
    quads = mesh_quads()
    with open(path, "w", newline="\n") as out:
        layer_table(out)
        out.write("  0\nSECTION\n  2\nBLOCKS\n")
        for k in range(5):
            block_start(out, "M%d" % k)
            write_polyface(out, mesh_vertices(k), quads)
            block_end(out)
        out.write("  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n")
        for b, (x, y, z), (sx, sy, sz), rotation in mesh_inserts(inserts, seed):
            out.write("  0\nINSERT\n  8\nL%02d\n  2\nM%d\n 10\n%.3f\n 20\n%.3f\n 30\n%.3f\n"
                      " 41\n%.6f\n 42\n%.6f\n 43\n%.6f\n 50\n%.3f\n" % (b * 7, b, x, y, z, sx, sy, sz, rotation))
        out.write("  0\nENDSEC\n  0\nEOF\n")


def mesh_flat(path, inserts, seed):
    # What mesh_blocks places, written out: each insert's mesh moved as the insert moves it.
    quads = mesh_quads()
    grids = [mesh_vertices(k) for k in range(5)]
    with open(path, "w", newline="\n") as out:
        layer_table(out)
        out.write("  0\nSECTION\n  2\nENTITIES\n")
        for b, (px, py, pz), (sx, sy, sz), rotation in mesh_inserts(inserts, seed):
            c, s = math.cos(math.radians(rotation)), math.sin(math.radians(rotation))
            moved = [(px + c * sx * x - s * sy * y, py + s * sx * x + c * sy * y, pz + sz * z) for x, y, z in grids[b]]
            write_polyface(out, moved, quads, "L%02d" % (b * 7))
        out.write("  0\nENDSEC\n  0\nEOF\n")


def nested(path, chains, faces_per_block, seed):
    # Each chain: a block of faces that inserts the next, three deep; the top one inserted once.
    rng = random.Random(seed)
    with open(path, "w", newline="\n") as out:
        layer_table(out)
        out.write("  0\nSECTION\n  2\nBLOCKS\n")
        for c in range(chains):
            for level in range(3):
                block_start(out, "N%d_%d" % (c, level), repeat_name=False)
                for _ in range(faces_per_block // 2):
                    for corners in component_faces(rng):
                        face(out, corners)
                if level < 2:
                    out.write("  0\nINSERT\n  8\n0\n  2\nN%d_%d\n 10\n%.3f\n 20\n%.3f\n 30\n%.3f\n 50\n%.1f\n" %
                              (c, level + 1, rng.uniform(0, 5), rng.uniform(0, 5), rng.uniform(0, 3),
                               rng.uniform(0, 360)))
                block_end(out)
        out.write("  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n")
        side = math.sqrt(chains) * 8
        for c in range(chains):
            out.write("  0\nINSERT\n  8\nL%02d\n  2\nN%d_0\n 10\n%.3f\n 20\n%.3f\n 30\n%.3f\n 50\n%.1f\n" %
                      (rng.randrange(LAYERS), c, rng.uniform(0, side), rng.uniform(0, side), rng.uniform(0, 20),
                       rng.uniform(0, 360)))
        out.write("  0\nENDSEC\n  0\nEOF\n")


DRAWINGS = {
    "blocks.dxf": lambda p: blocks(p, 4, 60000, 1),
    "blocks_large.dxf": lambda p: blocks(p, 4, 480000, 2),
    "blocks_deep.dxf": lambda p: blocks(p, 40, 30000, 4),
    "decimals.dxf": decimals,
    "polyface.dxf": polyface,
    "scattered.dxf": scattered,
    "distinct_10k.dxf": lambda p: distinct(p, 10000, 1, 11),
    "distinct_30k.dxf": lambda p: distinct(p, 30000, 1, 12),
    "distinct_100k.dxf": lambda p: distinct_verbose(p, 100000, 13),
    "repeated_5k.dxf": lambda p: distinct(p, 5000, 20, 14),
    "mesh_960k.dxf": mesh,
    "one_block_20k.dxf": lambda p: blocks(p, 20000, 30, 21, 1),
    "one_block_10k.dxf": lambda p: blocks(p, 10000, 60, 22, 1),
    "one_block_30k.dxf": lambda p: blocks(p, 30000, 40, 23, 1),
    "one_block_60k.dxf": lambda p: blocks(p, 60000, 13, 24, 1),
    "mesh_blocks_50.dxf": lambda p: mesh_blocks(p, 50, 31),
    "mesh_blocks_200.dxf": lambda p: mesh_blocks(p, 200, 32),
    "mesh_flat_50.dxf": lambda p: mesh_flat(p, 50, 31),
    "nested_1500.dxf": lambda p: nested(p, 500, 200, 33),
    "mesh_800x1200.dxf": lambda p: mesh(p, 800, 1200),
}

if __name__ == "__main__":
    folder = sys.argv[1]
    for name in sys.argv[2:] or DRAWINGS:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            DRAWINGS[name](path + ".part")
            os.replace(path + ".part", path)
        print(path)
