#!/usr/bin/env python3
"""A stand-in of the network's telemetry API on a loopback port, for orbirx fetch and submit.

GET /api/telemetry/?satellite=N&start=ISO&end=ISO[&page=K] answers the frames of --frames
(a file of one JSON object a line: timestamp, frame, observer, norad) that fall in the
window, newest first, --page-size a page, paged by --paging:
  page   a bare JSON array a page, page=K counted, 404 past the last
  link   a bare array, the next page in a Link: <...>; rel="next" header
  next   {"count", "next", "previous", "results"}, next null on the last
With --token T every GET without "Authorization: Token T" is refused (401).
--fault KIND@N or KIND@N-M (repeatable) spoils the Nth GET (to the Mth): 429 (Retry-After 1), 500, reset
(the connection dropped), cut (a body shorter than its Content-Length), slow (2 s late),
garbage (a page that is not JSON).
POST /api/telemetry/ is a SiDS receiver: each form body is appended to --posts as one line
and answered 201, unless the file --down-flag exists (then 503: the server is "down").
Every request line (never a header) is appended to --log. The port is written to --port-file.
"""
import argparse
import json
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def parse_time(text):
    text = text.replace("Z", "+00:00")
    t = datetime.fromisoformat(text)
    if t.tzinfo is None:
        t = t.replace(tzinfo=timezone.utc)
    return t.timestamp()


class State:
    def __init__(self, args):
        self.args = args
        self.frames = []
        if args.frames:
            with open(args.frames) as f:
                for line in f:
                    if line.strip():
                        r = json.loads(line)
                        self.frames.append((parse_time(r["timestamp"]), r))
        self.frames.sort(key=lambda x: -x[0])
        self.gets = 0
        self.faults = {}
        for fault in args.fault or []:
            kind, n = fault.split("@")
            first, _, last = n.partition("-")
            for k in range(int(first), int(last or first) + 1):
                self.faults[k] = kind
        self.lock = threading.Lock()
        self.windows = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out at once, not 40 ms apart (delayed ACKs)

    def log_message(self, fmt, *a):
        pass

    def log_line(self):
        if STATE.args.log:
            with STATE.lock, open(STATE.args.log, "a") as f:
                f.write(self.command + " " + self.path + "\n")

    def answer(self, code, body, ctype="application/json", headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.log_line()
        args = STATE.args
        url = urllib.parse.urlsplit(self.path)
        if not url.path.startswith("/api/telemetry"):
            return self.answer(404, '{"detail":"Not found."}')
        with STATE.lock:
            STATE.gets += 1
            fault = STATE.faults.pop(STATE.gets, None)
        if args.token and self.headers.get("Authorization") != "Token " + args.token:
            return self.answer(401, '{"detail":"Invalid token."}')
        q = urllib.parse.parse_qs(url.query)
        start = parse_time(q["start"][0]) if "start" in q else float("-inf")
        end = parse_time(q["end"][0]) if "end" in q else float("inf")
        sat = q.get("satellite", [None])[0]
        page = int(q.get("page", ["1"])[0])
        key = (start, end, sat)
        with STATE.lock:
            rows = STATE.windows.get(key)
        if rows is None:
            rows = [r for t, r in STATE.frames if start <= t <= end and (sat is None or str(r.get("norad", sat)) == sat)]
            with STATE.lock:
                STATE.windows = {key: rows}  # the window being paged through, kept for its pages
        size = args.page_size
        chunk = rows[(page - 1) * size: page * size]
        last = page * size >= len(rows)
        results = [{"sat_id": "X", "norad_cat_id": int(sat or 0), "transmitter": None,
                    "app_source": "network", "decoded": "", "frame": r["frame"],
                    "observer": r.get("observer", ""), "timestamp": r["timestamp"]} for r in chunk]
        if fault == "429":
            return self.answer(429, '{"detail":"Request was throttled."}', headers=[("Retry-After", "1")])
        if fault == "500":
            return self.answer(500, "<h1>Server Error (500)</h1>", "text/html")
        if fault == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        if fault == "slow":
            time.sleep(2)
        if page > 1 and not chunk and args.paging == "page":
            return self.answer(404, '{"detail":"Invalid page."}')
        def page_url(k):
            q2 = dict((k2, v[0]) for k2, v in q.items())
            q2["page"] = str(k)
            return "http://%s:%d%s?%s" % (self.server.server_address[0], self.server.server_address[1], url.path,
                                          urllib.parse.urlencode(q2))
        headers = []
        if args.paging == "next":
            body = json.dumps({"count": len(rows), "next": None if last else page_url(page + 1),
                               "previous": None if page == 1 else page_url(page - 1), "results": results})
        else:
            body = json.dumps(results)
            if args.paging == "link" and not last:
                headers.append(("Link", '<%s>; rel="next"' % page_url(page + 1)))
        if fault == "garbage":
            body = body[: len(body) // 2]
        if fault == "cut":
            data = body.encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.answer(200, body, headers=headers)

    def do_POST(self):
        self.log_line()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode()
        if STATE.args.down_flag and os.path.exists(STATE.args.down_flag):
            return self.answer(503, "down", "text/plain")
        if STATE.args.post_delay:
            time.sleep(STATE.args.post_delay)
        if STATE.args.posts:
            with STATE.lock, open(STATE.args.posts, "a") as f:
                f.write(body + "\n")
        self.answer(201, "", "text/plain")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--frames")
    p.add_argument("--paging", choices=["page", "link", "next"], default="next")
    p.add_argument("--page-size", type=int, default=25)
    p.add_argument("--token")
    p.add_argument("--fault", action="append")
    p.add_argument("--posts")
    p.add_argument("--down-flag")
    p.add_argument("--post-delay", type=float, default=0)
    p.add_argument("--log")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file", required=True)
    p.add_argument("--lifetime", type=float, default=0, help="end after this many seconds (0: never)")
    args = p.parse_args()
    global STATE
    STATE = State(args)
    class Server(ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            pass  # a client killed in the middle of an answer (the tests do that) is no fault here

    server = Server(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    if args.lifetime:
        threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
