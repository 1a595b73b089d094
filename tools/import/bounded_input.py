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
        return stream.readline(size)
    except zlib.error as error:  # a damaged deflate stream, as a stream cut short
        raise EOFError(f"damaged compressed data: {error}") from None


class Line:
    """One line: its number (from 1), its bytes without the line end, or
    None with size set when it was longer than MAX_LINE."""

    __slots__ = ("number", "data", "size")

    def __init__(self, number, data, size):
        self.number, self.data, self.size = number, data, size

    @property
    def too_long(self):
        return self.data is None


def lines(stream, bound=MAX_LINE):
    """The lines of a binary stream; a line ends at '\\n' ('\\r\\n' too: the
    '\\r' is kept for the caller, as text mode with newline='' keeps it)."""
    number = 0
    while True:
        data = _read(stream, bound + 1)
        if not data:
            return
        number += 1
        if len(data) <= bound or data.endswith(b"\n"):
            yield Line(number, data[:-1] if data.endswith(b"\n") else data, len(data))
            continue
        size = len(data)
        while not data.endswith(b"\n"):
            data = _read(stream, _PIECE)
            if not data:
                break
            size += len(data)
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
