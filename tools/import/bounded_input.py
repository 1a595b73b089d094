"""Input read with bounds, so that no file, however large or hostile, makes
an importer take more memory than the bounds allow.

- A line holds at most MAX_LINE bytes before its line end (1 MiB, the search
  tool's own bound). A longer one is passed over in pieces and handed on as
  too long, never held whole.
- A record of several lines (an SDF or MOL2 molecule) holds at most
  MAX_RECORD bytes.
- A gzip file is decompressed as it is read, under the same bounds: a small
  file that expands to gigabytes costs its time, never its size in memory.
- Input echoed in a message is cut to ECHO bytes, once."""

import gzip
import zlib

MAX_LINE = 1 << 20
MAX_RECORD = 64 << 20
ECHO = 200

# The pieces in which a line over the bound is passed over.
_PIECE = 1 << 16


def open_binary(path):
    """The file's bytes, decompressed on the fly when its name ends in .gz."""
    return gzip.open(path, "rb") if path.lower().endswith(".gz") else open(path, "rb")


# What a damaged gzip stream raises while it is read.
GZIP_ERRORS = (EOFError, gzip.BadGzipFile)


def _read(stream, size):
    try:
        return stream.read(size)
    except zlib.error as error:  # a damaged deflate stream, as a stream cut short
        raise EOFError(f"damaged compressed data: {error}") from None


class Line:
    """One line: its number (from 1), its bytes without the line end, or
    None when it was longer than MAX_LINE; size counts the line end too."""

    __slots__ = ("number", "data", "size")

    def __init__(self, number, data, size):
        self.number, self.data, self.size = number, data, size

    @property
    def too_long(self):
        return self.data is None


class _Scanner:
    """A window of at most a bound and a piece of the stream's bytes."""

    def __init__(self, stream):
        self.stream, self.buf, self.pos, self.eof = stream, b"", 0, False

    def fill(self):
        if self.pos:
            self.buf, self.pos = self.buf[self.pos:], 0
        piece = _read(self.stream, _PIECE)
        self.eof = not piece
        self.buf += piece

    def line_end(self):
        """(index of the line end, its length) in the window, or (-1, 0)
        when the window holds none it can tell yet ('\r' last, before more
        bytes that may be its '\n')."""
        n, r = self.buf.find(b"\n", self.pos), self.buf.find(b"\r", self.pos)
        i = n if r < 0 or 0 <= n < r else r
        if i < 0:
            return -1, 0
        if self.buf[i] == 0x0a:
            return i, 1
        if i + 1 < len(self.buf):
            return i, 2 if self.buf[i + 1] == 0x0a else 1
        return (i, 1) if self.eof else (-1, 0)


def lines(stream, bound=MAX_LINE):
    """The lines of a binary stream. A line ends at '\n', '\r\n' or a lone
    '\r', as Python's text reader with newline='' ends them, so that line
    numbers are the ones a text editor shows."""
    scan, number = _Scanner(stream), 0
    while True:
        i, length = scan.line_end()
        while i < 0 and len(scan.buf) - scan.pos <= bound and not scan.eof:
            scan.fill()
            i, length = scan.line_end()
        if i < 0 and scan.eof and scan.pos >= len(scan.buf):
            return
        number += 1
        if i >= 0 and i - scan.pos <= bound:
            yield Line(number, scan.buf[scan.pos:i], i + length - scan.pos)
            scan.pos = i + length
            continue
        if i < 0 and scan.eof:  # the last line, without a line end
            yield Line(number, scan.buf[scan.pos:], len(scan.buf) - scan.pos)
            scan.pos = len(scan.buf)
            continue
        # Too long: passed over to its end, never held whole.
        size = 0
        while True:
            i, length = scan.line_end()
            if i >= 0:
                size += i + length - scan.pos
                scan.pos = i + length
                break
            size += len(scan.buf) - scan.pos
            scan.pos = len(scan.buf)
            if scan.eof:
                break
            scan.fill()
        yield Line(number, None, size)


def decoded(line):
    """The line as text, or None when it is not UTF-8; a byte order mark at
    the start of a file's first line is not part of the text."""
    data = line.data
    if line.number == 1 and data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return None


def utf8_problem(data):
    """Why bytes are not UTF-8, naming the first bad byte's position."""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        return f"not UTF-8 (byte {error.start + 1} is 0x{data[error.start]:02x})"
    return ""


def shown(text):
    """text as a message may echo it: at most ECHO bytes, the cut said."""
    data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text
    if len(data) <= ECHO:
        return data.decode("utf-8", "replace")
    return data[:ECHO].decode("utf-8", "ignore") + f"... ({len(data)} bytes)"


def too_long(line, unit="line"):
    return f"the {unit} holds {line.size} bytes, more than the {MAX_LINE} an input {unit} may hold"
