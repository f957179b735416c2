#!/usr/bin/env python3
"""Helpers of the orbirx end-to-end scripts: KISS frames of a capture, Dire Wolf's
monitor format, audio for Dire Wolf from gen_packets, a scripted misbehaving TCP server,
paced writers for standard input and a serial line.

  orbirx_helpers.py free-port
  orbirx_helpers.py serve PORTFILE SENTFILE DATA ACTION...
  orbirx_helpers.py pace DATA CHUNK_BYTES PAUSE_MS            (to standard output)
  orbirx_helpers.py serial-write DEVICE DATA BAUD
  orbirx_helpers.py audio BAUD CAPTURE OUT.pcm
  orbirx_helpers.py frames-equal CAPTURE DIREWOLF_OUTPUT
  orbirx_helpers.py background OUTFILE COMMAND...   (COMMAND in the background of a terminal)

The server's actions, done in order: listen[:PORT] (port 0 or PORT; the port is written
to PORTFILE), unlisten, accept, send:A:B (DATA[A:B] at once; B may be 'end'),
trickle:A:B:MS (one byte every MS ms),
pace:BYTES:MS[:A:B] (DATA, or DATA[A:B], in pieces, a pause after each), burst:MBYTES (random bytes as fast as the
socket takes them), garbage:N (N random bytes), sleep:MS, close (orderly), reset (RST).
Every byte sent is appended to SENTFILE, so a test compares the recording with what
really went out.
"""
import fcntl
import os
import pty
import random
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import time


def kiss_frames(data):
    """The bytes between FENDs of a capture, escapes still in."""
    out, current = [], None
    for b in data:
        if b == 0xC0:
            if current:
                out.append(bytes(current))
            current = bytearray()
        elif current is not None:
            current.append(b)
    return out


def unescape(frame):
    out, i = bytearray(), 0
    while i < len(frame):
        if frame[i] == 0xDB and i + 1 < len(frame):
            out.append({0xDC: 0xC0, 0xDD: 0xDB}.get(frame[i + 1], frame[i + 1]))
            i += 2
        else:
            out.append(frame[i])
            i += 1
    return bytes(out)


def split_frame(frame):
    """(source, destination, information) of one KISS data frame."""
    body = unescape(frame)[1:]
    addresses, i = [], 0
    while True:
        addresses.append(body[i:i + 7])
        i += 7
        if body[i - 1] & 1:
            break

    def call(a):
        text = ''.join(chr(x >> 1) for x in a[:6]).strip()
        ssid = (a[6] >> 1) & 15
        return text + ('-%d' % ssid if ssid else '')

    return call(addresses[1]), call(addresses[0]), body[i + 2:]


def gen_packets_line(frame):
    """The monitor-format line gen_packets reads: printable bytes but '<' as themselves."""
    source, destination, info = split_frame(frame)
    text = ''.join(chr(b) if 32 <= b < 127 and b != 0x3C else '<0x%02x>' % b for b in info)
    return '%s>%s:%s' % (source, destination, text)


def direwolf_line(frame):
    """The frame as Dire Wolf prints it: control bytes and DEL as <0xNN>, others raw."""
    source, destination, info = split_frame(frame)
    shown = b''.join(b'<0x%02x>' % b if b < 0x20 or b == 0x7F else bytes([b]) for b in info)
    return ('%s>%s:' % (source, destination)).encode() + shown


def audio(baud, capture, out):
    """Raw 16-bit mono samples at 48 kHz: each frame's own gen_packets output (one packet
    per file, no line end, so none joins the information field), silence between."""
    work = out + '.d'
    os.makedirs(work, exist_ok=True)
    pcm = bytearray(b'\0\0' * 4800)
    for frame in kiss_frames(open(capture, 'rb').read()):
        with open(os.path.join(work, 'packet.txt'), 'w', encoding='latin-1') as f:
            f.write(gen_packets_line(frame))
        wav = os.path.join(work, 'packet.wav')
        subprocess.run(['gen_packets', '-B', baud, '-r', '48000', '-o', wav, os.path.join(work, 'packet.txt')],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        w = open(wav, 'rb').read()
        i = 12
        while w[i:i + 4] != b'data':
            i += 8 + struct.unpack('<I', w[i + 4:i + 8])[0]
        size = struct.unpack('<I', w[i + 4:i + 8])[0]
        pcm += w[i + 8:i + 8 + size] + b'\0\0' * 2400
    # A second of silence lets the decoder finish the last frame before input ends.
    pcm += b'\0\0' * 48000
    open(out, 'wb').write(pcm)


def frames_equal(capture, direwolf_output):
    recorded = [direwolf_line(f) for f in kiss_frames(open(capture, 'rb').read())]
    reported = [line.split(b'] ', 1)[1] for line in open(direwolf_output, 'rb').read().split(b'\n')
                if line.startswith(b'[0')]
    if recorded != reported:
        print('recorded %d frames, Dire Wolf reported %d' % (len(recorded), len(reported)))
        for a, b in zip(recorded, reported):
            if a != b:
                print('first difference:\n  recorded %r\n  reported %r' % (a, b))
                break
        return 1
    print('%d frames: the recording holds the frames Dire Wolf reported' % len(recorded))
    return 0


def free_port():
    """A port nobody listens on, below 49152 (Dire Wolf refuses higher ones)."""
    rng = random.Random()
    while True:
        port = rng.randrange(20000, 45000)
        s = socket.socket()
        try:
            s.bind(('127.0.0.1', port))
            return port
        except OSError:
            continue
        finally:
            s.close()


def serve(port_file, sent_file, data_file, actions):
    data = open(data_file, 'rb').read() if data_file != '-' else b''
    sent = open(sent_file, 'ab')
    rng = random.Random(17)
    listener = connection = None

    def out(chunk):
        connection.sendall(chunk)
        sent.write(chunk)
        sent.flush()

    for action in actions:
        word, *args = action.split(':')
        if word == 'listen':
            listener = socket.socket()
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(('127.0.0.1', int(args[0]) if args else 0))
            listener.listen(4)
            with open(port_file + '.tmp', 'w') as f:
                f.write(str(listener.getsockname()[1]))
            os.rename(port_file + '.tmp', port_file)
        elif word == 'unlisten':
            listener.close()
        elif word == 'accept':
            listener.settimeout(30)
            connection, _ = listener.accept()
        elif word == 'send':
            end = len(data) if args[1] == 'end' else int(args[1])
            out(data[int(args[0]):end])
        elif word == 'trickle':
            end = len(data) if args[1] == 'end' else int(args[1])
            for i in range(int(args[0]), end):
                out(data[i:i + 1])
                time.sleep(int(args[2]) / 1000)
        elif word == 'pace':
            first = int(args[2]) if len(args) > 2 else 0
            end = int(args[3]) if len(args) > 3 else len(data)
            for i in range(first, end, int(args[0])):
                out(data[i:min(end, i + int(args[0]))])
                time.sleep(int(args[1]) / 1000)
        elif word == 'garbage':
            out(bytes(rng.randrange(256) for _ in range(int(args[0]))))
        elif word == 'burst':
            block = bytes(rng.randrange(256) for _ in range(65536))
            total = int(args[0]) * 1024 * 1024
            start = time.monotonic()
            for _ in range(total // len(block)):
                out(block)
            seconds = time.monotonic() - start
            print('burst: %d MB in %.2f s, %.0f MB/s' % (total >> 20, seconds, (total >> 20) / seconds), file=sys.stderr)
        elif word == 'sleep':
            time.sleep(int(args[0]) / 1000)
        elif word == 'close':
            connection.close()
        elif word == 'reset':
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            connection.close()
        else:
            raise SystemExit('unknown action ' + action)
    sent.close()


def pace(data_file, chunk, pause_ms):
    data = open(data_file, 'rb').read()
    for i in range(0, len(data), chunk):
        sys.stdout.buffer.write(data[i:i + chunk])
        sys.stdout.buffer.flush()
        time.sleep(pause_ms / 1000)


def serial_write(device, data_file, baud):
    """Writes DATA into one end of a pseudo-terminal pair at the line's rate: ten bit
    times per byte (8N1), paced in pieces of a tenth of a second."""
    fd = os.open(device, os.O_WRONLY | os.O_NOCTTY)
    attributes = termios.tcgetattr(fd)
    speed = getattr(termios, 'B%d' % baud)
    attributes[4] = attributes[5] = speed
    termios.tcsetattr(fd, termios.TCSANOW, attributes)
    data = open(data_file, 'rb').read()
    per_tenth = max(1, baud // 100)
    start = time.monotonic()
    for n, i in enumerate(range(0, len(data), per_tenth)):
        os.write(fd, data[i:i + per_tenth])
        delay = start + (n + 1) * 0.1 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    os.close(fd)


def background(out_file, command):
    """Runs COMMAND as a shell runs `COMMAND &`: a pseudo-terminal is the controlling
    terminal of a session whose foreground process group is not COMMAND's, and is
    COMMAND's standard input, output and error. TOSTOP is set, so that any write to the
    terminal from the background would stop it too. What the terminal shows goes to
    OUT_FILE. The status is COMMAND's, or 99 when it was stopped (SIGTTOU, SIGTTIN)."""
    master, slave = pty.openpty()
    leader = os.fork()
    if leader == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        attributes = termios.tcgetattr(slave)
        attributes[3] |= termios.TOSTOP
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.execvp(command[0], command)
        os.setpgid(job, job)
        # The leader stays in the foreground, as the shell does.
        _, status = os.waitpid(job, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            print('stopped by signal %d' % os.WSTOPSIG(status), file=sys.stderr)
            os.killpg(job, signal.SIGKILL)
            os._exit(99)
        os._exit(os.waitstatus_to_exitcode(status) & 255)
    os.close(slave)
    with open(out_file, 'wb') as out:
        while True:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    chunk = b''
                if chunk:
                    out.write(chunk)
                    out.flush()
                    continue
            pid, status = os.waitpid(leader, os.WNOHANG)
            if pid == leader:
                return os.waitstatus_to_exitcode(status)


def main(argv):
    command = argv[1]
    if command == 'free-port':
        print(free_port())
    elif command == 'serve':
        serve(argv[2], argv[3], argv[4], argv[5:])
    elif command == 'pace':
        pace(argv[2], int(argv[3]), int(argv[4]))
    elif command == 'serial-write':
        serial_write(argv[2], argv[3], int(argv[4]))
    elif command == 'audio':
        audio(argv[2], argv[3], argv[4])
    elif command == 'frames-equal':
        return frames_equal(argv[2], argv[3])
    elif command == 'background':
        return background(argv[2], argv[3:])
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
