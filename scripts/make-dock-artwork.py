#!/usr/bin/env python3
"""Draws the dock's own artwork: the edit button of a dock in its four states
("more-detail", "more-detail-pressed" and the "-vertical" pair for horizontal
docks, whose dots stand on top of each other), and the preview picture of each
built-in theme ("preview.png" in the theme bundle), a small dock body in the
theme's colours for theme menus, and the pictures of the settings palette's
stack and separator kinds ("stack", three cards fanned on each other, and
"separator", a dock body split by a bar).

Reuses the theme artwork script's antialiased renderer and PNG writer; the
output is byte-for-byte the same on every run.

    scripts/make-dock-artwork.py [resources folder]   (default: Resources)
"""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("theme_artwork", os.path.join(HERE, "make-theme-artwork.py"))
artwork = importlib.util.module_from_spec(spec)
spec.loader.exec_module(artwork)

# Edit button: a round button of 16 points with three dots across it.
BUTTON = 16
BUTTON_STATES = {
    "": {"fill": ((0.97, 0.97, 0.98, 0.92), (0.84, 0.85, 0.87, 0.92)), "dot": (0.30, 0.31, 0.33, 1.0)},
    "-pressed": {"fill": ((0.62, 0.66, 0.72, 0.96), (0.74, 0.77, 0.82, 0.96)), "dot": (0.10, 0.11, 0.13, 1.0)},
}
BUTTON_BORDER = (0.40, 0.42, 0.45, 0.85)
DOT_RADIUS = 1.4
DOT_SPACING = 4.0

# Theme previews: the colours of each built-in theme's properties.plist.
PREVIEW_WIDTH, PREVIEW_HEIGHT, PREVIEW_RADIUS = 48, 16, 5
THEMES = {
    "Default": {"top": (0.97, 0.97, 0.98, 0.9), "bottom": (0.86, 0.87, 0.89, 0.9),
                "border": (0.55, 0.58, 0.62, 0.9), "tile": (0.35, 0.55, 0.85, 1.0)},
    "Dark": {"top": (0.22, 0.23, 0.25, 0.92), "bottom": (0.12, 0.12, 0.14, 0.92),
             "border": (0.05, 0.05, 0.06, 0.95), "tile": (0.55, 0.70, 0.95, 1.0)},
}


def make_edit_button(folder):
    centre = BUTTON / 2
    for vertical in (False, True):
        for suffix, style in BUTTON_STATES.items():
            fill = artwork.vertical_gradient(BUTTON, *style["fill"])
            body = artwork.bordered_shape(BUTTON, BUTTON, BUTTON / 2, BUTTON_BORDER, fill)
            dots = [(centre + (0 if vertical else d), centre + (d if vertical else 0))
                    for d in (-DOT_SPACING, 0.0, DOT_SPACING)]

            def shade(x, y, body=body, dots=dots, ink=style["dot"]):
                colour = body(x, y)
                if colour and any((x - dx) ** 2 + (y - dy) ** 2 <= DOT_RADIUS ** 2 for dx, dy in dots):
                    return ink
                return colour

            name = "more-detail" + ("-vertical" if vertical else "") + suffix + ".png"
            artwork.write_png(os.path.join(folder, name), BUTTON, BUTTON, artwork.render(BUTTON, BUTTON, shade))


def make_previews(themes_folder):
    for name, colours in THEMES.items():
        fill = artwork.vertical_gradient(PREVIEW_HEIGHT, colours["top"], colours["bottom"])
        body = artwork.bordered_shape(PREVIEW_WIDTH, PREVIEW_HEIGHT, PREVIEW_RADIUS, colours["border"], fill)

        def shade(x, y, body=body, tile=colours["tile"]):
            # Four item tiles of 8 points, 3 apart, centred in the body.
            if 4 <= y < 12 and 6 <= x < 42 and (x - 6) % 9 < 8:
                return tile
            return body(x, y)

        path = os.path.join(themes_folder, name + ".vltheme", "preview.png")
        artwork.write_png(path, PREVIEW_WIDTH, PREVIEW_HEIGHT, artwork.render(PREVIEW_WIDTH, PREVIEW_HEIGHT, shade))


# Palette pictures: 64 pixels square, shown at 32 points.
PALETTE = 64
CARD_BORDER = (0.32, 0.36, 0.42, 1.0)
CARDS = ((0.55, 0.70, 0.92, 1.0), (0.98, 0.82, 0.45, 1.0), (0.96, 0.97, 0.98, 1.0))
SEPARATOR_BODY = ((0.97, 0.97, 0.98, 0.95), (0.84, 0.85, 0.87, 0.95))
SEPARATOR_BORDER = (0.55, 0.58, 0.62, 1.0)
SEPARATOR_BAR = (0.30, 0.31, 0.33, 1.0)


def make_palette_pictures(folder):
    # Three cards of 36 pixels, each 8 right of and 8 above the one behind.
    card = 36
    shapes = []
    for i, colour in enumerate(CARDS):
        left, top = 6 + 8 * i, 22 - 8 * i
        shapes.append((left, top, artwork.bordered_shape(card, card, 6, CARD_BORDER, lambda y, c=colour: c)))

    def stack(x, y):
        colour = None
        for left, top, shape in shapes:  # the front card is drawn last
            inside = shape(x - left, y - top)
            colour = inside or colour
        return colour

    artwork.write_png(os.path.join(folder, "stack.png"), PALETTE, PALETTE, artwork.render(PALETTE, PALETTE, stack))

    body = artwork.bordered_shape(56, 40, 8, SEPARATOR_BORDER, artwork.vertical_gradient(40, *SEPARATOR_BODY))

    def separator(x, y):
        if 30 <= x < 34 and 16 <= y < 48:
            return SEPARATOR_BAR
        return body(x - 4, y - 12)

    artwork.write_png(os.path.join(folder, "separator.png"), PALETTE, PALETTE,
                      artwork.render(PALETTE, PALETTE, separator))


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "Resources")
    make_edit_button(resources)
    make_previews(os.path.join(resources, "Themes"))
    make_palette_pictures(resources)


if __name__ == "__main__":
    main()
