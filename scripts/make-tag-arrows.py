#!/usr/bin/env python3
"""Draws the arrows of the contextual tags: a black triangle per side, pointing
away from the tag toward its target, in the tag's own black so that arrow and
background read as one shape. "down.png" hangs below a tag standing above its
target, "up.png" above a tag below it, "right.png" and "left.png" beside tags
to the left and to the right of it.

Reuses the theme artwork script's antialiased renderer and PNG writer; the
output is byte-for-byte the same on every run.

    scripts/make-tag-arrows.py [resources folder]   (default: Resources)
"""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("theme_artwork", os.path.join(HERE, "make-theme-artwork.py"))
artwork = importlib.util.module_from_spec(spec)
spec.loader.exec_module(artwork)

BASE = 16   # the side along the tag's edge
DEPTH = 8   # how far the arrow reaches out
INK = (0.0, 0.0, 0.0, 1.0)


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def arrow(width, height, a, b, c):
    return artwork.render(width, height, lambda x, y: INK if inside_triangle(x, y, a, b, c) else None)


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "Resources")
    folder = os.path.join(resources, "Images", "ContextualTagArrows")
    shapes = {
        "down": (BASE, DEPTH, (0, 0), (BASE, 0), (BASE / 2, DEPTH)),
        "up": (BASE, DEPTH, (0, DEPTH), (BASE, DEPTH), (BASE / 2, 0)),
        "right": (DEPTH, BASE, (0, 0), (0, BASE), (DEPTH, BASE / 2)),
        "left": (DEPTH, BASE, (DEPTH, 0), (DEPTH, BASE), (0, BASE / 2)),
    }
    for name, (width, height, a, b, c) in shapes.items():
        artwork.write_png(os.path.join(folder, name + ".png"), width, height, arrow(width, height, a, b, c))


if __name__ == "__main__":
    main()
