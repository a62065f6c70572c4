#!/usr/bin/env python3
"""Writes cp932.tsv, the table the CP932 codec is generated from at build time.

Run by hand (python3 make-cp932-table.py) when the table is to be made again; the build itself
never runs Python. The table lists every byte sequence that Python's strict "cp932" decoder
accepts, one per line: the bytes in hex, a tab, and the code point as U+XXXX. Which of several
codes the encoder writes for one character is decided by the generator (cmake/cp932gen), not here.
"""

import pathlib

LEAD_BYTES = [b for b in range(0x81, 0xA0)] + [b for b in range(0xE0, 0xFD)]


def decodable(sequence):
    try:
        text = sequence.decode("cp932")
    except UnicodeDecodeError:
        return None
    return text if len(text) == 1 else None


def main():
    rows = []
    for byte in range(0x100):
        text = decodable(bytes([byte]))
        if text is not None:
            rows.append(("%02X" % byte, ord(text)))
    for lead in LEAD_BYTES:
        for trail in range(0x100):
            text = decodable(bytes([lead, trail]))
            if text is not None:
                rows.append(("%02X%02X" % (lead, trail), ord(text)))
    rows.sort(key=lambda row: (len(row[0]), row[0]))
    out = pathlib.Path(__file__).with_name("cp932.tsv")
    with out.open("w", encoding="ascii", newline="\n") as f:
        for code, point in rows:
            f.write("%s\tU+%04X\n" % (code, point))


if __name__ == "__main__":
    main()
