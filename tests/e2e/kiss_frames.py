"""KISS frames of spectrometer packets, built byte by byte for the end-to-end scripts and
the benchmarks (orbisynth makes random samples, these take chosen ones).

Every frame: FEND, KISS command 00, the destination SPECT with the spectrum number in its
SSID, the source SAT1, UI control 03, PID F0, the information field, FEND; FEND and FESC
inside escaped. Import it with this folder on sys.path (PYTHONPATH=tests/e2e).
"""

FEND, FESC, TFEND, TFESC = b"\xc0", b"\xdb", b"\xdc", b"\xdd"


def call(text, ssid_byte):
    """An AX.25 address: the call sign padded to six characters, each shifted left by one,
    then the SSID byte as given."""
    return bytes(ord(c) << 1 for c in text.ljust(6)) + bytes([ssid_byte])


def frame(info, number=0):
    """The frame of an information field, to spectrum NUMBER."""
    body = bytes([0x00]) + call("SPECT", 0x60 | (number << 1)) + call("SAT1", 0x61) + bytes([0x03, 0xF0]) + info
    body = body.replace(FESC, FESC + TFESC).replace(FEND, FESC + TFEND)
    return FEND + body + FEND


def header_frame(text, number=0):
    """A header frame: CR LF, then the header text (bytes)."""
    return frame(b"\r\n" + text, number)


def data_frame(chunk, samples, end_block=1, first_block=0, number=0):
    """The data frame of chunk CHUNK counted from block 0 (paragraph address 4000h +
    8 x CHUNK) of a spectrum of blocks FIRST_BLOCK to END_BLOCK (exclusive), with its 128
    samples (any iterable of bytes)."""
    address = 0x4000 + 8 * chunk
    return frame(bytes([address & 0xFF, address >> 8, first_block, end_block]) + bytes(samples), number)
