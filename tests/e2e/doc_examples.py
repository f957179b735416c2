#!/usr/bin/env python3
"""Runs the shell examples of the documentation as they are written, against fixtures.

Sources: README.md, docs/*.md (fenced blocks: ```sh, and any fence whose lines start
with a "$ " prompt) and the EXAMPLES section of each manual page in man/ (its .EX/.EE
blocks). In a block with "$ " prompts each prompt line is a command and the lines after
it, up to the next prompt, are its output, compared with what the command prints (a line
"..." stands for any lines; the output is both streams as a terminal shows them, with the
scratch folder shown as /home/op). In a block without prompts the lines are one script, run with `set -e`: each command must
end with status 0.

The blocks of one document run in order in one scratch folder, so a later example finds
the files an earlier one made. The folder holds the sample captures (examples/*.raw),
pass.raw (the complete one), pass1.raw and pass2.raw (two receptions of spectrum 3), export.csv (the complete capture's frames as the network's
database exports them) and passes/ with one recorded pass; HOME is the folder too, and the
built commands are first on PATH.

A comment just before a block (in Markdown `<!-- example: WORD ... -->`, in a manual
page `.\\" example: WORD ...`) says how to take it:
  skip REASON      not run here (it needs a device, root, the network or minutes); the
                   reason is required and shown
  kiss-server      a local KISS-over-TCP stand-in on localhost:8001 serves the sample
                   capture once and closes, as Dire Wolf does when it stops; it runs in
                   the example's own network namespace where there is one, so a Dire
                   Wolf of the machine on the real port 8001 is no obstacle
  kiss-idle        the stand-in takes the connection and sends nothing (no pass yet)
  telemetry-api    a stand-in of the network's telemetry API (telemetry_standin.py) on a
                   loopback port, named by ORBIRX_TELEMETRY_URL: it serves the frames of
                   the complete capture as two observers heard them to the token in
                   ~/.config/orbirx/token, and takes SiDS posts into ~/posts.txt
  at-a-terminal    the output shown is what a terminal shows (the live view): the
                   commands run here without one, so only their status is checked
  status N         the commands end with status N instead of 0
  timeout S        each command may take up to S seconds (default 30)
  fresh            run in an empty folder of its own (build/ still there), for examples
                   that make the sample files anew
  stop-after S     a command that runs until it is stopped (a recorder): it is sent
                   SIGTERM after S seconds and must then end with status 0

Every example runs in a mount and network namespace of its own where the host allows it
(unshare), so that an example that mounts or unmounts, or reaches for the network, can do
no harm to the machine running the tests.

Usage: doc_examples.py SOURCE_DIR BIN_DIR [DOCUMENT...]"""
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

DEFAULT_TIMEOUT = 30


def sandbox():
    """unshare's prefix for a mount and network namespace of the example's own, or none."""
    for prefix in (["unshare", "--mount", "--net", "--"], ["unshare", "--user", "--map-root-user", "--mount", "--net", "--"]):
        try:
            if subprocess.run(prefix + ["true"], capture_output=True, timeout=10).returncode == 0:
                return prefix
        except (OSError, subprocess.TimeoutExpired):
            pass
    return []


SANDBOX = []


class Block:
    def __init__(self, source, line, text, marker):
        self.source = source      # the document
        self.line = line          # where the block starts in it
        self.text = text          # the block's lines
        self.marker = marker      # the words of the comment before it, or []

    def where(self):
        return f"{self.source}:{self.line}"


MARKDOWN_MARKER = re.compile(r"<!--\s*example:\s*(.*?)\s*-->")
ROFF_MARKER = re.compile(r'^\.\\"\s*example:\s*(.*)$')


def markdown_blocks(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    blocks, i = [], 0
    while i < len(lines):
        fence = re.match(r"^(```+)(\S*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        ticks, language = fence.group(1), fence.group(2)
        start, body = i + 1, []
        i += 1
        while i < len(lines) and not lines[i].startswith(ticks):
            body.append(lines[i])
            i += 1
        i += 1
        prompted = any(l.startswith("$ ") for l in body)
        if language not in ("sh", "") or (language == "" and not prompted):
            continue
        marker = []
        back = start - 2
        while back >= 0 and not lines[back].strip():
            back -= 1
        if back >= 0:
            found = MARKDOWN_MARKER.search(lines[back])
            if found:
                marker = found.group(1).split()
        blocks.append(Block(str(path), start, body, marker))
    return blocks


def roff_text(line):
    line = re.sub(r"\\f[BIRP]", "", line)
    line = re.sub(r"\\f\([A-Z]{2}", "", line)
    for escape, plain in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\"), ("\\~", " "),
                          ("\\ ", " "), ("\\&", ""), ("\\(em", "-"), ("\\(en", "-"), ("\\(ga", "`")):
        line = line.replace(escape, plain)
    return line


def man_blocks(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    blocks, in_examples, marker = [], False, []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(".SH"):
            in_examples = line.split(None, 1)[1:] == ["EXAMPLES"]
        found = ROFF_MARKER.match(line)
        if found:
            marker = found.group(1).split()
        if in_examples and line.startswith(".EX"):
            start, body = i + 1, []
            i += 1
            while i < len(lines) and not lines[i].startswith(".EE"):
                if not lines[i].startswith("."):
                    body.append(roff_text(lines[i]))
                i += 1
            blocks.append(Block(str(path), start, body, marker))
            marker = []
        elif line.startswith(".EX"):
            marker = []
        i += 1
    return blocks


def commands_of(block):
    """(command, expected output or None) pairs: one per prompt, or the whole block."""
    if any(l.startswith("$ ") for l in block.text):
        pairs, current, output = [], None, []
        for line in block.text:
            if line.startswith("$ "):
                if current is not None:
                    pairs.append((current, output))
                current, output = line[2:], []
            elif current is not None:
                output.append(line)
        if current is not None:
            pairs.append((current, output))
        return pairs
    script = "\n".join(block.text)
    return [("set -e\n" + script, None)] if script.strip() else []


def matches(expected, actual):
    """Whether the shown lines are what was printed; "..." stands for any lines."""
    expected = [l.rstrip() for l in expected]
    actual = [l.rstrip() for l in actual]
    while expected and not expected[-1]:
        expected.pop()
    while actual and not actual[-1]:
        actual.pop()

    def match(e, a):
        if not e:
            return not a
        if e[0].strip() == "...":
            return any(match(e[1:], a[k:]) for k in range(len(a) + 1))
        return bool(a) and e[0] == a[0] and match(e[1:], a[1:])

    return match(expected, actual)


class KissServer:
    """Serves the sample capture once to the first client on localhost:8001, then closes."""

    def __init__(self, capture, idle=False):
        self.data = b"" if idle else pathlib.Path(capture).read_bytes()
        self.idle = idle
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("127.0.0.1", 8001))
        self.socket.listen(4)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            client, _ = self.socket.accept()
            client.sendall(self.data)
            if self.idle:
                self.client = client  # held open until the example is stopped
                return
            client.close()
        except OSError:
            pass

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass


def kiss_frames(data):
    """The AX.25 frames of a KISS capture: command byte dropped, escapes undone."""
    frames = []
    for piece in data.split(b"\xc0"):
        if len(piece) < 2:
            continue
        body = piece[1:].replace(b"\xdb\xdc", b"\xc0").replace(b"\xdb\xdd", b"\xdb")
        frames.append(body)
    return frames


def loopback_up():
    """Brings up the loopback of a fresh network namespace (it starts down)."""
    import fcntl
    import struct
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    request = struct.pack("16sH22x", b"lo", 0)
    flags = struct.unpack("16sH22x", fcntl.ioctl(s, 0x8913, request))[1]  # SIOCGIFFLAGS
    fcntl.ioctl(s, 0x8914, struct.pack("16sH22x", b"lo", flags | 1))  # SIOCSIFFLAGS: IFF_UP
    s.close()


def serve_kiss(capture, idle):
    """The stand-in as a process of the example's own namespace (--serve-kiss)."""
    try:
        loopback_up()
    except OSError:
        pass
    server = KissServer(capture, idle == "idle")
    server.socket.settimeout(60)
    server.thread.join(60)
    if idle == "idle":
        time.sleep(60)  # the example is stopped long before


def fixtures(folder, source_dir, bin_dir, document):
    for capture in (source_dir / "examples").glob("*.raw"):
        shutil.copy(capture, folder / capture.name)
    shutil.copy(source_dir / "examples" / "complete.raw", folder / "pass.raw")
    # Two receptions of one spectrum, for the merge: one with chunks missing, one whole.
    shutil.copy(source_dir / "examples" / "partial.raw", folder / "pass1.raw")
    shutil.copy(source_dir / "examples" / "complete.raw", folder / "pass2.raw")
    # The recorder's hand-over example appends a capture in two pieces.
    whole = (source_dir / "examples" / "complete.raw").read_bytes()
    (folder / "chunk1.raw").write_bytes(whole[: len(whole) // 2])
    (folder / "chunk2.raw").write_bytes(whole[len(whole) // 2:])
    # An archive of two days' passes for the examples that work through one.
    for day in ("day1", "day2"):
        (folder / "archive" / day).mkdir(parents=True)
        shutil.copy(source_dir / "examples" / "complete.raw", folder / "archive" / day / "pass.raw")
    # Examples written from the top of the source tree name build/ and examples/.
    shutil.copytree(source_dir / "examples", folder / "examples")
    os.symlink(bin_dir, folder / "build")
    # What the network import's examples name: an export of the database (the frames of
    # the complete capture, newest first, as two observers heard them) and a recorded
    # pass of the same morning in ~/passes.
    frames = kiss_frames((source_dir / "examples" / "complete.raw").read_bytes())
    lines = []
    for k, frame in enumerate(frames):
        station = "Station_22-KO04hr" if k % 2 else "DL0XYZ"
        lines.append(f"2024-03-10 09:{53 + k // 60:02d}:{k % 60:02d}|{frame.hex().upper()}||{station}")
    (folder / "export.csv").write_text("\n".join(reversed(lines)) + "\n")
    # The telemetry API's stand-in serves the same frames, one JSON object a line, and
    # the fetch examples find its token in ~/.config/orbirx/token.
    records = []
    for k, frame in enumerate(frames):
        station = "Station_22-KO04hr" if k % 2 else "DL0XYZ"
        records.append('{"timestamp": "2024-03-10T09:%02d:%02dZ", "frame": "%s", "observer": "%s", "norad": 43803}'
                       % (53 + k // 60, k % 60, frame.hex().upper(), station))
    (folder / "telemetry.json").write_text("\n".join(records) + "\n")
    (folder / ".config" / "orbirx").mkdir(parents=True)
    (folder / ".config" / "orbirx" / "token").write_text("sample-token\n")
    os.chmod(folder / ".config" / "orbirx" / "token", 0o600)
    (folder / "Downloads").mkdir()
    shutil.copy(folder / "export.csv", folder / "Downloads" / "export.csv")
    # The import's examples find a recorded pass in ~/passes; the recorder's make ~/passes.
    if pathlib.Path(document).name in ("README.md", "network.md"):
        (folder / "passes").mkdir()
        shutil.copy(source_dir / "examples" / "photo.raw", folder / "passes" / "pass-20240310-095001.raw")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def telemetry_stand_in(folder, env):
    """The lines that start the telemetry API's stand-in before a command, and end it after."""
    port = free_port()
    env["ORBIRX_TELEMETRY_URL"] = f"http://127.0.0.1:{port}/api/telemetry/"
    here = pathlib.Path(__file__).resolve().parent
    ready = folder / f".standin-{port}"
    return (f"python3 -c 'import sys; sys.path.insert(0, \"{here}\"); import doc_examples as d; d.loopback_up()' 2>/dev/null\n"
            f"python3 {here / 'telemetry_standin.py'} --frames {folder / 'telemetry.json'} --token sample-token "
            f"--posts {folder / 'posts.txt'} --port {port} --port-file {ready} --lifetime 60 >/dev/null 2>&1 &\n"
            f"standin=$!; trap 'kill $standin 2>/dev/null; rm -f {ready}' EXIT\n"
            f"for i in $(seq 100); do [ -s {ready} ] && break; sleep 0.05; done\n")


def run_document(document, blocks, source_dir, bin_dir):
    failures, ran, skipped = 0, 0, 0
    with tempfile.TemporaryDirectory(prefix="doc-examples-") as scratch:
        folder = pathlib.Path(scratch)
        fixtures(folder, source_dir, bin_dir, document)
        # The commands of a build tree (its folders of tools too, where a build keeps them).
        path = [str(bin_dir)] + sorted(str(d) for d in (bin_dir / "tools").glob("*") if d.is_dir())
        env = {
            "PATH": ":".join(path + ["/usr/bin", "/bin"]),
            "HOME": str(folder),
            "LANG": "C.UTF-8",
            "ORBIPLOT_TERMINAL": "off",
            "TMPDIR": str(folder),
        }
        for block in blocks:
            words = block.marker
            if words and words[0] == "skip":
                if len(words) < 2:
                    print(f"FAIL {block.where()}: a skipped example must say why")
                    failures += 1
                skipped += 1
                continue
            status, timeout, server, stop_after = 0, DEFAULT_TIMEOUT, None, 0
            for k, word in enumerate(words):
                if word == "status" and k + 1 < len(words):
                    status = int(words[k + 1])
                if word == "timeout" and k + 1 < len(words):
                    timeout = int(words[k + 1])
                if word == "stop-after" and k + 1 < len(words):
                    stop_after = int(words[k + 1])
            stand_in = ""
            if "kiss-server" in words or "kiss-idle" in words:
                capture = source_dir / "examples" / "complete.raw"
                idle = "idle" if "kiss-idle" in words else "serve"
                if "--net" in SANDBOX:
                    # In the example's own network namespace, so that port 8001 is its own
                    # (a Dire Wolf of this machine may hold the real one).
                    stand_in = f"python3 {pathlib.Path(__file__).resolve()} --serve-kiss {capture} {idle} >/dev/null 2>&1 &\n"
                else:
                    server = KissServer(capture, idle == "idle")
            if "telemetry-api" in words:
                stand_in += telemetry_stand_in(folder, env)
            for command, expected in commands_of(block):
                ran += 1
                shown = command.replace("set -e\n", "", 1).strip().splitlines()[0]
                prefix = SANDBOX
                where = folder
                if "fresh" in words:
                    where = pathlib.Path(tempfile.mkdtemp(dir=folder))
                    os.symlink(bin_dir, where / "build")
                process = subprocess.Popen(prefix + ["bash", "-c", stand_in + command], cwd=where, env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                           start_new_session=True)
                try:
                    out, err = process.communicate(timeout=stop_after or timeout)
                except subprocess.TimeoutExpired:
                    if not stop_after:
                        os.killpg(process.pid, signal.SIGKILL)
                        process.communicate()
                        print(f"FAIL {block.where()}: `{shown}` took more than {timeout} s")
                        failures += 1
                        continue
                    os.killpg(process.pid, signal.SIGTERM)
                    try:
                        out, err = process.communicate(timeout=timeout)
                    except subprocess.TimeoutExpired:
                        os.killpg(process.pid, signal.SIGKILL)
                        process.communicate()
                        print(f"FAIL {block.where()}: `{shown}` did not end after SIGTERM")
                        failures += 1
                        continue
                done = subprocess.CompletedProcess(command, process.returncode, out, err)
                if done.returncode != status:
                    print(f"FAIL {block.where()}: `{shown}` ended with status {done.returncode}, not {status}")
                    sys.stdout.write(done.stdout.decode(errors="replace")[-800:])
                    failures += 1
                    continue
                # A prompt with no lines after it shows no output: none is compared.
                if expected and "at-a-terminal" not in words:
                    # As a terminal shows it: both streams, in the order written, the
                    # home folder as the examples show it.
                    actual = done.stdout.decode(errors="replace").replace(str(folder), "/home/op").splitlines()
                    if not matches(expected, actual):
                        print(f"FAIL {block.where()}: `{shown}` printed other lines than shown:")
                        print("  shown:   " + "\n           ".join(expected))
                        print("  printed: " + "\n           ".join(actual))
                        failures += 1
            if server:
                server.close()
    print(f"{document}: {ran} commands run, {skipped} blocks skipped, {failures} failed")
    return failures


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--serve-kiss":
        serve_kiss(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    source_dir = pathlib.Path(sys.argv[1]).resolve()
    bin_dir = pathlib.Path(sys.argv[2]).resolve()
    documents = [pathlib.Path(d) for d in sys.argv[3:]]
    if not documents:
        documents = [source_dir / "README.md"] + sorted((source_dir / "docs").glob("*.md")) + \
                    sorted((source_dir / "man").glob("*.1"))
    global SANDBOX
    SANDBOX = sandbox()
    if not SANDBOX:
        print("note: no namespace for the examples here (unshare refused); they run in the scratch folder only")
    failures = 0
    for document in documents:
        blocks = man_blocks(document) if document.suffix == ".1" else markdown_blocks(document)
        if blocks:
            failures += run_document(document.relative_to(source_dir) if document.is_absolute() else document,
                                     blocks, source_dir, bin_dir)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
