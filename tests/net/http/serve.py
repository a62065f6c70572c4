#!/usr/bin/env python3
"""A small web server for the fetch tests and the benchmark, on 127.0.0.1 and a free port.

It prints its port as the first line of its output and serves until its standard input closes.

  GET /<name>                 the file <name> from --root. "page.<charset>.txt" goes out as
                              "text/plain; charset=<charset>", any other name as "text/plain".
  GET /big?bytes=N&piece=P    N bytes of UTF-8 text lines, written P bytes at a time.

With --cert and --key it speaks TLS. It answers as an HTTP/1.0 server does: the head, the body,
then it closes.
"""

import argparse
import http.server
import os
import ssl
import sys
import threading
import urllib.parse


LINE = "速い茶色の狐がのろまな犬を飛び越える。The quick brown fox. 0123456789\r\n".encode()


def text_stream(size, piece):
    """Endless text lines cut into pieces of piece bytes (characters cut too, as on a wire)."""
    block = LINE * (piece // len(LINE) + 2)
    offset = 0
    while size > 0:
        length = min(piece, size)
        yield block[offset:offset + length]
        offset = (offset + length) % len(LINE)
        size -= length


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/big":
            self.send_big(urllib.parse.parse_qs(url.query))
            return
        name = os.path.basename(urllib.parse.unquote(url.path))
        path = os.path.join(self.server.root, name)
        if not name or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        parts = name.split(".")
        content_type = "text/plain"
        if len(parts) == 3:
            content_type += "; charset=" + parts[1]
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_big(self, query):
        size = int(query.get("bytes", ["1048576"])[0])
        piece = int(query.get("piece", ["65536"])[0])
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=UTF-8")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        for chunk in text_stream(size, piece):
            self.wfile.write(chunk)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=".")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.root = args.root
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    # Ends with the test that started it, however that test ends.
    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
