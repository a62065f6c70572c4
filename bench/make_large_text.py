#!/usr/bin/python3
"""Writes a large Japanese text file for the large-document tests and benchmarks.

    make_large_text.py OUT SIZE [--encoding cp932|utf-8] [--single-line] [--seed N]

The text is made of CR LF lines of 20 to 120 characters (hiragana, kanji, katakana, ASCII),
drawn from a fixed pool by a seeded generator, so the same arguments always give the same bytes.
SIZE is the size of the file in bytes (a suffix K, M or Mi is allowed); the file ends with a whole
line. With --single-line the file is one line without any break.
"""
import argparse
import random
import re


def size_argument(text):
    match = re.fullmatch(r'(\d+)(K|M|Mi)?', text)
    if not match:
        raise argparse.ArgumentTypeError(f'not a size: {text}')
    factor = {None: 1, 'K': 1000, 'M': 1000 * 1000, 'Mi': 1024 * 1024}[match.group(2)]
    return int(match.group(1)) * factor


def characters():
    hiragana = [chr(c) for c in range(0x3041, 0x3094)]
    katakana = [chr(c) for c in range(0x30A1, 0x30F7)]
    kanji = []
    for lead in range(0x89, 0x98):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            try:
                kanji.append(bytes([lead, trail]).decode('cp932'))
            except UnicodeDecodeError:
                pass
    ascii_ = [chr(c) for c in range(0x20, 0x7F)]
    return hiragana, kanji, katakana, ascii_


def line_pool(rng, count, lengths):
    hiragana, kanji, katakana, ascii_ = characters()
    groups = [hiragana, kanji, katakana, ascii_]
    weights = [50, 25, 10, 15]
    pool = []
    for _ in range(count):
        length = rng.randint(*lengths)
        chosen = rng.choices(groups, weights, k=length)
        pool.append(''.join(rng.choice(group) for group in chosen))
    return pool


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out')
    parser.add_argument('size', type=size_argument)
    parser.add_argument('--encoding', default='cp932', choices=['cp932', 'utf-8'])
    parser.add_argument('--single-line', action='store_true')
    parser.add_argument('--seed', type=int, default=9)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    pool = [line.encode(args.encoding) for line in line_pool(rng, 4000, (20, 120))]
    ending = b'' if args.single_line else b'\r\n'
    written = 0
    with open(args.out, 'wb') as out:
        chunk = []
        while True:
            line = rng.choice(pool) + ending
            if written + len(line) > args.size:
                break
            chunk.append(line)
            written += len(line)
            if len(chunk) >= 10000:
                out.write(b''.join(chunk))
                chunk = []
        out.write(b''.join(chunk))


if __name__ == '__main__':
    main()
