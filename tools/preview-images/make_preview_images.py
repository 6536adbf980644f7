#!/usr/bin/python3
"""Writes the material preview's two images as binary PNM pictures, without extension:

    reflect   what the sphere mirrors: a sky fading to the horizon over a darker ground, with a row
              of bright panels so that the reflection moves visibly round the ball
    backgrnd  what is seen behind and through the sphere: a grey and white checkerboard

Run from the repository root: python3 tools/preview-images/make_preview_images.py resources/images
"""

import os
import sys


def write_ppm(path, width, height, colour):
    with open(path, "wb") as out:
        out.write(f"P6\n{width} {height}\n255\n".encode("ascii"))
        for y in range(height):
            out.write(bytes(v for x in range(width) for v in colour(x, y)))


def reflection(x, y):
    width, height = 128, 64
    horizon = height // 2
    if y < horizon:
        t = y / horizon
        sky = (int(60 + 140 * t), int(110 + 110 * t), int(200 + 50 * t))
        if horizon - 12 <= y < horizon - 2 and (x // 8) % 4 == 0:
            return (250, 250, 235)
        return sky
    t = (y - horizon) / (height - horizon)
    return (int(110 - 60 * t), int(95 - 55 * t), int(70 - 40 * t))


def checkerboard(x, y):
    return (200, 200, 200) if (x // 8 + y // 8) % 2 == 0 else (90, 90, 100)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "resources/images"
    os.makedirs(out_dir, exist_ok=True)
    write_ppm(os.path.join(out_dir, "reflect"), 128, 64, reflection)
    write_ppm(os.path.join(out_dir, "backgrnd"), 64, 64, checkerboard)


if __name__ == "__main__":
    main()
