"""One line on a terminal that says how far a long run is, rewritten a few
times a second at most and erased at the end. When standard error is no
terminal nothing is written, so what a script or a test reads stays the
same."""

import sys
import time


class ProgressLine:
    def __init__(self, program, stream=None, interval=0.25):
        self._stream = stream or sys.stderr
        self._program = program
        self._interval = interval
        self._shown = False
        self._next = 0.0
        try:
            self._on = self._stream.isatty()
        except (AttributeError, ValueError):
            self._on = False

    def show(self, text):
        if not self._on:
            return
        now = time.monotonic()
        if now < self._next:
            return
        self._next = now + self._interval
        self._stream.write(f"\r\x1b[K{self._program}: {text}")
        self._stream.flush()
        self._shown = True

    def clear(self):
        """Erases the line, before a warning or the end of the run."""
        if self._shown:
            self._stream.write("\r\x1b[K")
            self._stream.flush()
            self._shown = False
            self._next = 0.0
