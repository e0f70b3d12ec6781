#!/usr/bin/env python3
"""Draws the desktop program's pictures: its application icon ("app.icns",
a blue desktop with a few items set freely on it), the icon of an item that
is gone ("Images/missing.icns", a dashed page with a question mark), the
picture a new desktop shows ("Images/Solid Aqua Blue.png") and the resize
grip of resizable objects ("Images/button.resize.png", three diagonal ridges
in the bottom right corner).

Icons are ICNS files holding PNG images at 128 and 256 pixels, drawn with
the theme artwork script's renderer and PNG writer. Only the standard library
is used, and the output is byte-for-byte the same on every run: run it again
after changing a picture and commit the files.

    scripts/make-vururere-artwork.py [resources folder]   (default: Vururere/Resources)
"""

import importlib.util
import math
import os
import struct
import sys
import tempfile


def _theme_artwork():
    """The theme artwork script, whose drawing helpers these pictures share."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-theme-artwork.py")
    spec = importlib.util.spec_from_file_location("theme_artwork", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


THEME = _theme_artwork()
in_rounded_rect = THEME.inside_rounded_rect


def png_bytes(size, pixels):
    """The PNG file that the theme script's writer makes of the pixels."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "image.png")
        THEME.write_png(path, size, size, pixels)
        with open(path, "rb") as image:
            return image.read()


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def icns_bytes(images):
    """images: (type code, PNG bytes) pairs."""
    body = b"".join(struct.pack(">4sI", code, len(png) + 8) + png for code, png in images)
    return struct.pack(">4sI", b"icns", len(body) + 8) + body


def render(size, shade):
    """shade(x, y) -> (r, g, b, a) or None, in a 0..1 square with y down."""
    return THEME.render(size, size, lambda x, y: shade(x / size, y / size))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


# ---- The application icon: a desktop with items set freely on it ----

DESK_TOP = (0.36, 0.70, 0.96, 1.0)
DESK_BOTTOM = (0.10, 0.38, 0.78, 1.0)
DESK_RIM = (0.05, 0.22, 0.50, 1.0)
FOLDER = (0.99, 0.80, 0.30, 1.0)
FOLDER_TAB = (0.93, 0.68, 0.18, 1.0)
PAGE = (0.98, 0.98, 0.98, 1.0)
PAGE_LINE = (0.62, 0.68, 0.78, 1.0)
SHADOW = (0.0, 0.05, 0.2, 0.35)

# (kind, left, top, width, height) in the icon's unit square.
ITEMS = [
    ("folder", 0.17, 0.22, 0.26, 0.20),
    ("page", 0.58, 0.18, 0.18, 0.24),
    ("folder", 0.52, 0.58, 0.26, 0.20),
    ("page", 0.22, 0.56, 0.18, 0.24),
]


def item_colour(kind, left, top, width, height, x, y):
    if kind == "folder":
        if in_rounded_rect(x, y, left, top, left + width * 0.45, top + height * 0.3, 0.015):
            return FOLDER_TAB
        if in_rounded_rect(x, y, left, top + height * 0.15, left + width, top + height, 0.02):
            return FOLDER
        return None
    if in_rounded_rect(x, y, left, top, left + width, top + height, 0.012):
        for line in range(4):
            ly = top + height * (0.25 + line * 0.17)
            if abs(y - ly) < 0.008 and left + width * 0.18 < x < left + width * 0.82:
                return PAGE_LINE
        return PAGE
    return None


def app_icon(x, y):
    if not in_rounded_rect(x, y, 0.06, 0.08, 0.94, 0.92, 0.14):
        return None
    if not in_rounded_rect(x, y, 0.075, 0.095, 0.925, 0.905, 0.125):
        return DESK_RIM
    for kind, left, top, width, height in ITEMS:
        colour = item_colour(kind, left, top, width, height, x, y)
        if colour:
            return colour
    base = mix(DESK_TOP, DESK_BOTTOM, (y - 0.08) / 0.84)
    for kind, left, top, width, height in ITEMS:
        if item_colour(kind, left + 0.012, top + 0.018, width, height, x, y):
            return mix(base, (SHADOW[0], SHADOW[1], SHADOW[2], 1.0), SHADOW[3])
    return base


# ---- The icon of a missing item: a dashed page with a question mark ----

MISSING_EDGE = (0.45, 0.47, 0.52, 1.0)
MISSING_FILL = (0.93, 0.94, 0.95, 0.85)
MISSING_MARK = (0.45, 0.47, 0.52, 1.0)


def question_mark(x, y):
    cx, cy, r = 0.5, 0.43, 0.12
    d = math.hypot(x - cx, y - cy)
    angle = math.atan2(y - cy, x - cx)
    if abs(d - r) < 0.035 and -2.6 < angle < math.pi / 2:  # over the top, down to the stem
        return True
    if abs(x - 0.5) < 0.035 and 0.55 < y < 0.64:
        return True
    return math.hypot(x - 0.5, y - 0.73) < 0.042


def missing_icon(x, y):
    left, top, right, bottom = 0.2, 0.1, 0.8, 0.9
    if not in_rounded_rect(x, y, left, top, right, bottom, 0.04):
        return None
    if not in_rounded_rect(x, y, left + 0.025, top + 0.025, right - 0.025, bottom - 0.025, 0.02):
        along = x if min(y - top, bottom - y) < 0.03 else y
        return MISSING_EDGE if int(along / 0.06) % 2 == 0 else MISSING_FILL
    return MISSING_MARK if question_mark(x, y) else MISSING_FILL


# ---- The picture of a new desktop ----

AQUA_BLUE = (0.25, 0.55, 0.85, 1.0)


def resize_grip(x, y):
    """Three light ridges across the bottom right corner, with dark shadows."""
    d = x + y  # 1 on the diagonal, 2 at the corner
    for ridge in (1.15, 1.45, 1.75):
        if ridge <= d < ridge + 0.08:
            return (1.0, 1.0, 1.0, 1.0)
        if ridge + 0.08 <= d < ridge + 0.14:
            return (0.0, 0.0, 0.0, 0.8)
    return None


def icon_file(shade):
    return icns_bytes([(b"ic07", png_bytes(128, render(128, shade))),
                       (b"ic08", png_bytes(256, render(256, shade)))])


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "Vururere", "Resources")
    write_file(os.path.join(resources, "app.icns"), icon_file(app_icon))
    write_file(os.path.join(resources, "Images", "missing.icns"), icon_file(missing_icon))
    THEME.write_png(os.path.join(resources, "Images", "Solid Aqua Blue.png"), 64, 64,
                    [[AQUA_BLUE] * 64 for _ in range(64)])
    THEME.write_png(os.path.join(resources, "Images", "button.resize.png"), 16, 16, render(16, resize_grip))


if __name__ == "__main__":
    main()
