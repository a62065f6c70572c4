#!/usr/bin/python3
"""Writes a PNG of what the X screen shows over the given windows: xshot.py OUT.png WINDOW...

The picture is the smallest rectangle that holds every window (so a menu that drops out of its
main window comes along). It is taken once the windows have been drawn: until the pixel just
inside each one's corner is no longer the black of the bare screen, and two grabs in a row agree.
"""

import struct
import sys
import time
import zlib

from Xlib import X, display

TRIES = 300  # 30 s


def geometry(d, window_id):
    window = d.create_resource_object('window', window_id)
    g = window.get_geometry()
    origin = window.translate_coords(d.screen().root, 0, 0)
    return -origin.x, -origin.y, g.width, g.height


def grab(root, box):
    x, y, width, height = box
    return root.get_image(x, y, width, height, X.ZPixmap, 0xffffffff).data


def drawn(data, box, windows):
    x0, y0, width, _ = box
    for x, y, _, _ in windows:
        offset = ((y - y0 + 2) * width + (x - x0 + 2)) * 4
        if data[offset:offset + 3] == b'\0\0\0':
            return False
    return True


def write_png(path, data, width, height):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        row = data[y * width * 4:(y + 1) * width * 4]
        for x in range(width):
            b, g, r = row[4 * x], row[4 * x + 1], row[4 * x + 2]
            rows += bytes((r, g, b))

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body
                + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))

    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n')
        out.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b'IDAT', zlib.compress(bytes(rows), 9)))
        out.write(chunk(b'IEND', b''))


def main():
    path, ids = sys.argv[1], [int(arg, 0) for arg in sys.argv[2:]]
    d = display.Display()
    root = d.screen().root
    previous = None
    for _ in range(TRIES):
        windows = [geometry(d, window_id) for window_id in ids]
        left = min(w[0] for w in windows)
        top = min(w[1] for w in windows)
        right = max(w[0] + w[2] for w in windows)
        bottom = max(w[1] + w[3] for w in windows)
        box = (left, top, right - left, bottom - top)
        data = grab(root, box)
        if drawn(data, box, windows) and previous == (box, data):
            write_png(path, data, box[2], box[3])
            return 0
        previous = (box, data)
        time.sleep(0.1)
    sys.exit(f'{path}: the windows {sys.argv[2:]} were not drawn, or kept changing, for 30 s')


if __name__ == '__main__':
    sys.exit(main())
