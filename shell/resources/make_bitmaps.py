#!/usr/bin/env python3
"""Draws Quenbry's bitmaps and icon and writes them beside this script.

bitmaps/1100.bmp .. 1103.bmp  the key pictures (9 x 32 white keys, 4 x 18 black key)
bitmaps/1104.bmp              the About picture (179 x 158, two greys)
bitmaps/1105.bmp              the LED strip (three 20 x 8 lamps side by side)
icons/quenbry.png             the program icon (32 x 32), as the window shows it
icons/hicolor/                the same icon for the desktop's icon theme: PNG at 16 to 256
                              pixels and a scalable SVG, laid out as the theme's folders

The bitmaps are 4 bits per pixel with the standard 16-colour palette. Only the standard library
is used, so the files can be made again on any machine: python3 make_bitmaps.py
"""

import os
import struct
import zlib

# The standard 16-colour palette, by index.
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x00, 0x00, 0x80),  # 1 dark blue
    (0x00, 0x80, 0x00),  # 2 dark green
    (0x00, 0x80, 0x80),  # 3 dark cyan
    (0x80, 0x00, 0x00),  # 4 dark red
    (0x80, 0x00, 0x80),  # 5 dark magenta
    (0x80, 0x80, 0x00),  # 6 brown
    (0x80, 0x80, 0x80),  # 7 dark grey
    (0xCC, 0xCC, 0xCC),  # 8 light grey
    (0x00, 0x00, 0xFF),  # 9 blue
    (0x00, 0xFF, 0x00),  # 10 green
    (0x00, 0xFF, 0xFF),  # 11 cyan
    (0xFF, 0x00, 0x00),  # 12 red
    (0xFF, 0x00, 0xFF),  # 13 magenta
    (0xFF, 0xFF, 0x00),  # 14 yellow
    (0xFF, 0xFF, 0xFF),  # 15 white
]
BLACK, DARK_CYAN, DARK_GREY, LIGHT_GREY, GREEN, RED, WHITE = 0, 3, 7, 8, 10, 12, 15

HERE = os.path.dirname(os.path.abspath(__file__))


class Picture:
    """Pixels as palette indices; row 0 is the bottom row, as in the bitmap files."""

    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.rows = [[fill] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def get(self, x, y):
        return self.rows[y][x]

    def fill_rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, colour)


def write_bmp(picture, name):
    row_bytes = (picture.width + 1) // 2
    stride = (row_bytes + 3) & ~3
    pixels = bytearray()
    for row in picture.rows:  # bottom row first
        packed = bytearray(stride)
        for x, colour in enumerate(row):
            packed[x // 2] |= colour << (4 if x % 2 == 0 else 0)
        pixels += packed
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, picture.width, picture.height, 1, 4, 0,
                       len(pixels), 2835, 2835, 16, 16)
    with open(os.path.join(HERE, "bitmaps", name), "wb") as out:
        out.write(header + info + palette + pixels)


def write_png(picture, name, transparent):
    """RGBA PNG, top row first; the colour index `transparent` becomes see-through."""
    raw = bytearray()
    for row in reversed(picture.rows):
        raw.append(0)  # filter type: none
        for colour in row:
            r, g, b = PALETTE[colour]
            raw += bytes((r, g, b, 0 if colour == transparent else 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", picture.width, picture.height, 8, 6, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
           chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    with open(os.path.join(HERE, "icons", name), "wb") as out:
        out.write(png)


def white_key(narrow_left, narrow_right, cut_colour):
    """A white key 9 x 32: the lower 14 rows span every column, the upper 18 lose 3 columns on
    each side where a black key sits. A one-pixel light grey outline follows the step."""
    width, height, lower, cut = 9, 32, 14, 3
    key = Picture(width, height, cut_colour)

    def inside(x, y):
        if not (0 <= x < width and 0 <= y < height):
            return False
        if y < lower:
            return True
        return (not narrow_left or x >= cut) and (not narrow_right or x < width - cut)

    for y in range(height):
        for x in range(width):
            if not inside(x, y):
                continue
            edge = any(not inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            key.set(x, y, LIGHT_GREY if edge else WHITE)
    return key


def black_key():
    return Picture(4, 18, BLACK)


def lamp(strip, left, face, upper_rim, lower_rim):
    """One flat rounded lozenge in the 20 x 8 frame starting at column left; its rim is lit
    from above (upper_rim) and shaded below (lower_rim), or the other way round."""
    # Half-widths of the lozenge per row from the bottom: rounded ends, flat top and bottom.
    half_widths = [5, 8, 9, 9, 9, 9, 8, 5]
    centre = left + 10

    def inside(x, y):
        return 0 <= y < 8 and centre - half_widths[y] <= x < centre + half_widths[y]

    for y, half in enumerate(half_widths):
        for x in range(centre - half, centre + half):
            rim = any(not inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if rim:
                strip.set(x, y, upper_rim if y >= 4 else lower_rim)
            else:
                strip.set(x, y, face)


def led_strip():
    strip = Picture(60, 8, LIGHT_GREY)
    lamp(strip, 0, RED, WHITE, DARK_GREY)          # frame 0: lit red (state 1)
    lamp(strip, 20, DARK_CYAN, DARK_GREY, WHITE)   # frame 1: dark (state 0)
    lamp(strip, 40, GREEN, WHITE, DARK_GREY)       # frame 2: lit green (state 2)
    return strip


def about_picture():
    """Two greys: a light ground with a dark grey keyboard and a note above it."""
    width, height = 179, 158
    picture = Picture(width, height, LIGHT_GREY)
    # Frame.
    for x in range(width):
        picture.set(x, 0, DARK_GREY)
        picture.set(x, height - 1, DARK_GREY)
    for y in range(height):
        picture.set(0, y, DARK_GREY)
        picture.set(width - 1, y, DARK_GREY)
    # A keyboard of 14 white keys (outlined) with their black keys.
    left, bottom, key_width, key_height = 12, 14, 11, 64
    for i in range(15):
        for y in range(bottom, bottom + key_height):
            picture.set(left + i * key_width, y, DARK_GREY)
    for x in range(left, left + 14 * key_width + 1):
        picture.set(x, bottom, DARK_GREY)
        picture.set(x, bottom + key_height - 1, DARK_GREY)
    for i in range(14):
        if i % 7 in (2, 6):  # no black key between E-F and B-C
            continue
        x0 = left + (i + 1) * key_width - 3
        picture.fill_rect(x0, bottom + 26, x0 + 7, bottom + key_height, DARK_GREY)
    # An eighth note: head, stem and flag.
    cx, cy = 78, 104
    for y in range(cy - 6, cy + 7):
        for x in range(cx - 9, cx + 10):
            if ((x - cx) / 9.0) ** 2 + ((y - cy) / 6.0) ** 2 <= 1.0:
                picture.set(x, y, DARK_GREY)
    picture.fill_rect(cx + 7, cy, cx + 10, cy + 42, DARK_GREY)
    for step in range(14):
        picture.fill_rect(cx + 10 + step, cy + 41 - step * 2, cx + 12 + step, cy + 43 - step * 2,
                          DARK_GREY)
    return picture


# The icon's shapes on a 32 x 32 grid (x0, y0, x1, y1 with row 0 at the bottom), in drawing
# order: a piano keyboard of five white keys with three black keys, one key lit, on a clear
# ground. Drawn at every size and written as SVG from this one list.
def icon_shapes():
    shapes = [(1, 3, 31, 29, DARK_GREY), (2, 4, 30, 28, WHITE)]
    for i in range(1, 5):
        x = 2 + i * 28 // 5
        shapes.append((x - 1, 4, x, 28, LIGHT_GREY))
    for i in (1, 2, 4):
        x = 2 + i * 28 // 5
        shapes.append((x - 3, 14, x + 2, 28, BLACK))
    shapes.append((3, 5, 8, 8, RED))  # a lit key
    return shapes


def icon(size=32):
    picture = Picture(size, size, BLACK)
    transparent = 1  # dark blue is not used in the picture
    picture.fill_rect(0, 0, size, size, transparent)

    def at(v):
        return round(v * size / 32)

    for x0, y0, x1, y1, colour in icon_shapes():
        # Every shape keeps at least one pixel, so the small sizes keep their key lines.
        picture.fill_rect(at(x0), at(y0), max(at(x1), at(x0) + 1), max(at(y1), at(y0) + 1), colour)
    return picture, transparent


def write_svg(path):
    rects = []
    for x0, y0, x1, y1, colour in icon_shapes():
        r, g, b = PALETTE[colour]
        rects.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="#%02x%02x%02x"/>'
                     % (x0, 32 - y1, x1 - x0, y1 - y0, r, g, b))
    with open(path, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
                  'viewBox="0 0 32 32" shape-rendering="crispEdges">\n'
                  '  <title>Quenbry</title>\n' + "\n".join(rects) + "\n</svg>\n")


ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def main():
    os.makedirs(os.path.join(HERE, "bitmaps"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    write_bmp(white_key(False, True, WHITE), "1100.bmp")
    write_bmp(white_key(True, False, WHITE), "1101.bmp")
    write_bmp(white_key(True, True, LIGHT_GREY), "1102.bmp")
    write_bmp(black_key(), "1103.bmp")
    write_bmp(about_picture(), "1104.bmp")
    write_bmp(led_strip(), "1105.bmp")
    picture, transparent = icon()
    write_png(picture, "quenbry.png", transparent)
    for size in ICON_SIZES:
        folder = os.path.join("hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(os.path.join(HERE, "icons", folder), exist_ok=True)
        picture, transparent = icon(size)
        write_png(picture, os.path.join(folder, "quenbry.png"), transparent)
    scalable = os.path.join(HERE, "icons", "hicolor", "scalable", "apps")
    os.makedirs(scalable, exist_ok=True)
    write_svg(os.path.join(scalable, "quenbry.svg"))


if __name__ == "__main__":
    main()
