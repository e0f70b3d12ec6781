#!/usr/bin/env python3
# make-folder.py FOLDER COUNT: the benches' folder of COUNT entries named in
# one series, mixed: a folder in every hundred, a quarter PNG pictures (each
# different), the rest text files.
import colorsys, os, struct, sys, zlib
root, n = sys.argv[1], int(sys.argv[2])
os.makedirs(root)

def png(path, w, h, hue):
    # a diagonal two-colour gradient with a bright square: each picture differs
    r0, g0, b0 = (int(255 * c) for c in colorsys.hsv_to_rgb(hue, 0.8, 0.9))
    r1, g1, b1 = (int(255 * c) for c in colorsys.hsv_to_rgb((hue + 0.3) % 1, 0.6, 0.5))
    rows = []
    for y in range(h):
        row = bytearray(b"\x00")
        for x in range(w):
            t = (x + y) / (w + h)
            if w // 3 < x < w // 2 and h // 3 < y < h // 2:
                row += b"\xff\xff\xff"
            else:
                row += bytes((int(r0 + (r1 - r0) * t), int(g0 + (g1 - g0) * t), int(b0 + (b1 - b0) * t)))
        rows.append(bytes(row))
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))

for i in range(n):
    base = os.path.join(root, "item %04d" % i)
    if i % 100 == 50:
        os.mkdir(base + " folder")
        with open(os.path.join(base + " folder", "inside.txt"), "w") as f:
            f.write("inside %d\n" % i)
    elif i % 4 == 1:
        png(base + " picture.png", 160, 120, (i * 0.137) % 1)
    else:
        with open(base + " note.txt", "w") as f:
            f.write("Note %d\n" % i + "A line of text in a note of the bench folder.\n" * (1 + i % 7))
