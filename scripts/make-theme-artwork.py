#!/usr/bin/env python3
"""Draws the theme artwork of the bundle: the parts of the push button (a
3-part image with a pressed state) and of the square button (a 9-part image,
as nine files and as one grid image).

Each shape is drawn whole at its natural size and cut into parts, so the parts
join without seams; stretched parts are uniform along the stretched axis.
Only the standard library is used, and the output is byte-for-byte the same on
every run: run it again after changing a shape and commit the PNGs.

    scripts/make-theme-artwork.py [resources folder]   (default: Resources)
"""

import os
import struct
import sys
import zlib

SAMPLES = 4  # per axis, for antialiased edges


def write_png(path, width, height, pixels):
    """pixels: rows from the top, each a list of (r, g, b, a) floats 0..1."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw.extend(round(max(0.0, min(1.0, v)) * 255) for v in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) or None at a sample point (pixel units, y down).
    Samples are averaged with premultiplied colour, then unpremultiplied."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c:
                        r, g, b, a = c
                        acc[0] += r * a
                        acc[1] += g * a
                        acc[2] += b * a
                        acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            row.append((acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], a) if a > 0 else (0, 0, 0, 0))
        rows.append(row)
    return rows


def bordered_shape(width, height, radius, border, fill):
    """A rounded rect with a one-point border; fill(y) gives the inside colour by row."""
    def shade(x, y):
        if not inside_rounded_rect(x, y, 0, 0, width, height, radius):
            return None
        if not inside_rounded_rect(x, y, 1, 1, width - 1, height - 1, radius - 1):
            return border
        return fill(y)
    return shade


def vertical_gradient(height, top, bottom):
    def fill(y):
        t = min(max((y - 1) / (height - 2), 0.0), 1.0)
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(4))
    return fill


def crop(rows, left, top, width, height):
    return [row[left:left + width] for row in rows[top:top + height]]


# Push button: 24 high, caps of 12, a middle of 4 that stretches across.
BUTTON_HEIGHT, BUTTON_CAP, BUTTON_MIDDLE = 24, 12, 4
BUTTON_BORDER = (0.45, 0.47, 0.50, 1.0)
BUTTON_FILLS = {
    "": ((0.99, 0.99, 0.99, 1.0), (0.86, 0.87, 0.88, 1.0)),
    "_pressed": ((0.70, 0.74, 0.80, 1.0), (0.80, 0.83, 0.88, 1.0)),
}

# Square button: corners of 8, edges and centre of 8 that stretch.
SQUARE_CELL = 8
SQUARE_BORDER = (0.55, 0.56, 0.58, 1.0)
SQUARE_FILL = (0.97, 0.97, 0.97, 0.96)
NINE_PART_NAMES = [
    "top_left", "top_center", "top_right",
    "middle_left", "middle_center", "middle_right",
    "bottom_left", "bottom_center", "bottom_right",
]


def make_push_button(folder):
    width = 2 * BUTTON_CAP + BUTTON_MIDDLE
    for suffix, (top, bottom) in BUTTON_FILLS.items():
        shade = bordered_shape(width, BUTTON_HEIGHT, BUTTON_HEIGHT / 2 - 1, BUTTON_BORDER,
                               vertical_gradient(BUTTON_HEIGHT, top, bottom))
        rows = render(width, BUTTON_HEIGHT, shade)
        parts = [("left", 0, BUTTON_CAP), ("center", BUTTON_CAP, BUTTON_MIDDLE),
                 ("right", BUTTON_CAP + BUTTON_MIDDLE, BUTTON_CAP)]
        for name, x, w in parts:
            write_png(os.path.join(folder, name + suffix + ".png"), w, BUTTON_HEIGHT,
                      crop(rows, x, 0, w, BUTTON_HEIGHT))


def make_square_button(folder, grid_path):
    side = 3 * SQUARE_CELL
    shade = bordered_shape(side, side, 6, SQUARE_BORDER, lambda y: SQUARE_FILL)
    rows = render(side, side, shade)
    for index, name in enumerate(NINE_PART_NAMES):
        x, y = (index % 3) * SQUARE_CELL, (index // 3) * SQUARE_CELL
        write_png(os.path.join(folder, name + ".png"), SQUARE_CELL, SQUARE_CELL,
                  crop(rows, x, y, SQUARE_CELL, SQUARE_CELL))
    write_png(grid_path, side, side, rows)


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "Resources")
    themes = os.path.join(resources, "Images", "Themes")
    make_push_button(os.path.join(themes, "PushButton"))
    make_square_button(os.path.join(themes, "SquareButton"), os.path.join(themes, "SquareButtonGrid.png"))


if __name__ == "__main__":
    main()
