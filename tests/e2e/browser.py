#!/usr/bin/env python3
"""A page in headless Chromium through the DevTools protocol, with only the standard
library (a minimal WebSocket client).

  browser.py CHROMIUM OUT_DIR WIDTH HEIGHT URL WAIT_MS EXPRESSION...

Opens URL in a window of WIDTH x HEIGHT, waits WAIT_MS, then prints, one a line, the JSON
value of each JavaScript EXPRESSION, and writes OUT_DIR/shot.png (a screenshot)."""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request


class Socket:
    def __init__(self, url):
        assert url.startswith('ws://')
        hostport, path = url[5:].split('/', 1)
        host, port = hostport.split(':')
        self.s = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall(('GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                        'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n' % (path, hostport, key)).encode())
        answer = b''
        while b'\r\n\r\n' not in answer:
            answer += self.s.recv(1)
        assert b' 101 ' in answer.split(b'\r\n')[0], answer
        self.next_id = 0

    def exact(self, n):
        data = b''
        while len(data) < n:
            part = self.s.recv(n - len(data))
            if not part:
                raise EOFError
            data += part
        return data

    def send(self, method, **params):
        self.next_id += 1
        body = json.dumps({'id': self.next_id, 'method': method, 'params': params}).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        n = len(body)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack('>H', n)
        else:
            header += bytes([0x80 | 127]) + struct.pack('>Q', n)
        self.s.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(body)))
        while True:
            message = json.loads(self.receive())
            if message.get('id') == self.next_id:
                if 'error' in message:
                    raise RuntimeError(message['error'])
                return message.get('result', {})

    def receive(self):
        data = b''
        while True:
            first, second = self.exact(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack('>H', self.exact(2))[0]
            elif n == 127:
                n = struct.unpack('>Q', self.exact(8))[0]
            data += self.exact(n)
            if first & 0x80:
                return data.decode()


def main():
    chromium, out_dir, width, height, url, wait_ms = sys.argv[1:7]
    expressions = sys.argv[7:]
    profile = tempfile.mkdtemp()
    # --disable-dev-shm-usage: shared memory in /tmp, so a small or read-only /dev/shm (a
    # container's 64 MiB) does not crash the renderer.
    args = [chromium, '--headless', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
            '--remote-debugging-port=0', '--window-size=%s,%s' % (width, height), 'about:blank']
    if os.geteuid() == 0:
        args.insert(1, '--no-sandbox')
    browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, 'DevToolsActivePort')
        for _ in range(300):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.1)
        port = open(port_file).read().split()[0]
        for _ in range(100):
            try:
                pages = json.load(urllib.request.urlopen('http://127.0.0.1:%s/json' % port))
                page = [p for p in pages if p.get('type') == 'page'][0]
                break
            except Exception:
                time.sleep(0.1)
        ws = Socket(page['webSocketDebuggerUrl'])
        ws.send('Emulation.setDeviceMetricsOverride', width=int(width), height=int(height), deviceScaleFactor=1,
                mobile=int(width) < 600)
        ws.send('Page.enable')
        ws.send('Page.navigate', url=url)
        time.sleep(int(wait_ms) / 1000)
        for expression in expressions:
            result = ws.send('Runtime.evaluate', expression=expression, returnByValue=True, awaitPromise=True)
            print(json.dumps(result.get('result', {}).get('value')))
        shot = ws.send('Page.captureScreenshot', format='png')
        with open(os.path.join(out_dir, 'shot.png'), 'wb') as f:
            f.write(base64.b64decode(shot['data']))
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    main()
