#!/usr/bin/env python3
"""Hostile clients of orbirx's web pages on the loopback, and a new client beside them.

  http_attacks.py PORT DOWNLOAD

Holds, one kind at a time and then all at once: 20 connections sending their header one
byte a second, 16 downloads of DOWNLOAD (a large file of DIR) never read, 16 requests of
300 query arguments, 800 connections that send nothing, 16 clients asking for archive
pages (each a run of sxtool) one after the other. While each is held, a new client
asks for /, /status and /screen.png, each on a connection of its own. Prints one line a
phase: "PHASE answered N of M slowest S" (a probe is answered when its whole answer came
within a second). Then, of the last phase, how many requests of many arguments were
answered themselves, "cut KIND N of M within S" (how many of the
kind's connections the server closed, and by when, counted from their start), and the
status lines of a request without Host in HTTP/1.1 and in HTTP/1.0 and of one with
two; then a half-open connection (the client's side shut) after a whole request and
after half of one, and a request of 2000 query arguments, more than a request's memory
holds: "KIND: STATUS-LINE within S" (S until the server closed the connection)."""
import resource
import socket
import sys
import threading
import time

PROBES = ['/', '/status', '/screen.png']


def connect(port):
    s = socket.create_connection(('127.0.0.1', port), timeout=5)
    return s


def answer(port, path, timeout=1.0):
    """The time the whole answer of `path` took on a new connection; None past `timeout`."""
    start = time.monotonic()
    try:
        s = socket.create_connection(('127.0.0.1', port), timeout=timeout)
        s.sendall(('GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' % path).encode())
        data = b''
        while True:
            left = timeout - (time.monotonic() - start)
            if left <= 0:
                return None
            s.settimeout(left)
            part = s.recv(65536)
            if not part:
                break
            data += part
        s.close()
    except OSError:
        return None
    if not data.startswith(b'HTTP/1.1 200'):
        return None
    return time.monotonic() - start


def received(s, enough):
    """What comes on `s` until `enough(data)` holds, the server closes or the wait ends."""
    data = b''
    try:
        while not enough(data):
            part = s.recv(65536)
            if not part:
                break
            data += part
    except OSError:
        pass
    s.close()
    return data


def status_line(port, request):
    s = socket.create_connection(('127.0.0.1', port), timeout=5)
    s.sendall(request)
    data = received(s, lambda data: b'\r\n' in data)
    return data.split(b'\r\n')[0].decode(errors='replace')


def ending(port, request, half_close):
    """The status line of `request` (empty when none came) and the seconds until the
    server closed the connection, the client's side shut after the request when
    `half_close` (a half-open connection)."""
    start = time.monotonic()
    s = socket.create_connection(('127.0.0.1', port), timeout=15)
    s.sendall(request)
    if half_close:
        s.shutdown(socket.SHUT_WR)
    data = received(s, lambda data: False)
    return data.split(b'\r\n')[0].decode(errors='replace'), time.monotonic() - start


class Attack:
    """`count` connections of one kind, opened at once and held until stopped."""

    def __init__(self, kind, port, count, download):
        self.kind, self.port, self.count, self.download = kind, port, count, download
        self.sockets = []
        self.started = []
        self.closed = {}  # socket index: seconds after its start the server closed it
        self.stopping = False

    def open(self):
        for i in range(self.count):
            s = connect(self.port)
            self.started.append(time.monotonic())
            if self.kind == 'download':
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.sendall(('GET /%s HTTP/1.1\r\nHost: x\r\n\r\n' % self.download).encode())
            elif self.kind == 'arguments':
                query = '&'.join('a%d=%d' % (n, n) for n in range(300))
                s.sendall(('GET /status?%s HTTP/1.1\r\nHost: x\r\n\r\n' % query).encode())
            elif self.kind == 'slow-header':
                s.sendall(b'GET / HTTP/1.1\r\nHost: x\r\n')
            elif self.kind == 'archive':
                threading.Thread(target=self.ask_archive, args=(s, i), daemon=True).start()
            self.sockets.append(s)
        if self.kind == 'arguments':
            self.answered = 0
            for s in self.sockets:
                s.settimeout(2)
                try:
                    self.answered += s.recv(64).startswith(b'HTTP/1.1 200')
                except OSError:
                    pass
        if self.kind == 'slow-header':
            threading.Thread(target=self.drip, daemon=True).start()
        if self.kind in ('slow-header', 'idle'):
            threading.Thread(target=self.watch, daemon=True).start()

    def ask_archive(self, s, i):
        """Archive pages, one after the other as fast as they come, each of another number."""
        n = i
        while not self.stopping:
            try:
                s.sendall(('GET /spectrum/%d HTTP/1.1\r\nHost: x\r\n\r\n' % (n % 16)).encode())
                data = b''
                while b'</html>' not in data and b'not available' not in data:
                    part = s.recv(65536)
                    if not part:
                        return
                    data += part
            except OSError:
                return
            n += 1

    def drip(self):
        """One byte of a header that never ends, a second apart, on each connection."""
        while not self.stopping:
            for i, s in enumerate(self.sockets):
                if i in self.closed:
                    continue
                try:
                    s.sendall(b'X')
                except OSError:
                    self.closed[i] = time.monotonic() - self.started[i]
            time.sleep(1)

    def watch(self):
        """When the server closes each connection (it sends nothing before)."""
        while not self.stopping and len(self.closed) < self.count:
            for i, s in enumerate(self.sockets):
                if i in self.closed:
                    continue
                try:
                    s.setblocking(False)
                    if s.recv(4096) == b'':
                        self.closed[i] = time.monotonic() - self.started[i]
                except BlockingIOError:
                    pass
                except OSError:
                    self.closed[i] = time.monotonic() - self.started[i]
            time.sleep(0.2)

    def stop(self):
        self.stopping = True
        for s in self.sockets:
            s.close()


def probe_phase(name, port, attacks):
    for a in attacks:
        a.open()
    time.sleep(1.5)  # every attack in place, the slow headers a byte further
    times = []
    for _ in range(3):
        for path in PROBES:
            times.append(answer(port, path))
    answered = [t for t in times if t is not None]
    print('%s answered %d of %d slowest %.3f' % (name, len(answered), len(times), max(answered) if answered else -1))
    sys.stdout.flush()


def main():
    port, download = int(sys.argv[1]), sys.argv[2]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
    kinds = [('slow-header', 20), ('download', 16), ('arguments', 16), ('idle', 800), ('archive', 16)]
    for kind, count in kinds:
        attack = Attack(kind, port, count, download)
        probe_phase(kind, port, [attack])
        attack.stop()
        time.sleep(0.5)
    attacks = [Attack(kind, port, count, download) for kind, count in kinds]
    probe_phase('all', port, attacks)
    time.sleep(11)
    for a in attacks:
        if a.kind == 'arguments':
            print('arguments themselves answered %d of %d' % (a.answered, a.count))
        if a.kind in ('slow-header', 'idle'):
            print('cut %s %d of %d within %.1f' % (a.kind, len(a.closed), a.count,
                                                  max(a.closed.values()) if a.closed else -1))
    for a in attacks:
        a.stop()
    print('no host 1.1: ' + status_line(port, b'GET / HTTP/1.1\r\nConnection: close\r\n\r\n'))
    print('no host 1.0: ' + status_line(port, b'GET / HTTP/1.0\r\n\r\n'))
    print('two hosts: ' + status_line(port, b'GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n'))
    line, took = ending(port, b'GET /status HTTP/1.1\r\nHost: x\r\n\r\n', True)
    print('half-open whole: %s within %.1f' % (line, took))
    line, took = ending(port, b'GET /status HTTP/1.1\r\nHost: x\r\n', True)
    print('half-open cut: %s within %.1f' % (line or 'no answer', took))
    query = '&'.join('a%d=%d' % (n, n) for n in range(2000))
    line, took = ending(port, ('GET /status?%s HTTP/1.1\r\nHost: x\r\n\r\n' % query).encode(), False)
    print('2000 arguments: %s within %.1f' % (line or 'no answer', took))


if __name__ == '__main__':
    main()
