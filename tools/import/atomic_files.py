"""Output files that appear whole or not at all.

Each file is written under a temporary name in its own target directory and
renamed over the target only when the whole run has succeeded, so a failed or
interrupted run leaves what was there before (and no temporary file)."""

import os
import signal
import tempfile

from cli import Failure


_STOP_SIGNALS = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


def _mode_for_new_files():
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


class OutputFiles:
    """with OutputFiles() as out: f = out.open(path); ...; out.commit()

    Leaving the block without commit() removes every temporary file."""

    def __init__(self):
        self._pending = []  # (temporary path, target path, file)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.discard()
        return False

    def open(self, target, binary=False):
        target = os.fspath(target)
        directory = os.path.dirname(target) or "."
        if os.path.isdir(target):
            raise Failure(f"'{target}' is a directory, not an output file")
        if not os.path.isdir(directory):
            raise Failure(f"cannot write '{target}': directory '{directory}' does not exist")
        if any(os.path.abspath(t) == os.path.abspath(target) for _, t, _ in self._pending):
            raise Failure(f"'{target}' is named twice as an output")
        # Made and recorded with the stop signals held back, so that Ctrl-C
        # or a kill cannot come between and leave the file behind.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, _STOP_SIGNALS)
        try:
            try:
                fd, temporary = tempfile.mkstemp(
                    dir=directory, prefix=f".{os.path.basename(target)}.", suffix=".tmp")
            except OSError as error:
                raise Failure(f"cannot write in '{directory}': {error.strerror}") from None
            self._pending.append((temporary, target, None))
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        # Names and labels come from outside; bytes that are not UTF-8 pass
        # through unchanged instead of stopping the run.
        file = os.fdopen(fd, "wb") if binary else \
            os.fdopen(fd, "w", encoding="utf-8", errors="surrogateescape", newline="\n")
        self._pending[-1] = (temporary, target, file)
        return file

    def commit(self):
        mode = _mode_for_new_files()
        for temporary, _, file in self._pending:
            file.close()  # a full disk shows here, before any target is replaced
            os.chmod(temporary, mode)
        # The targets change together: a stop signal waits for the last one.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, _STOP_SIGNALS)
        try:
            for temporary, target, _ in self._pending:
                os.replace(temporary, target)
            self._pending = []
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)

    def discard(self):
        for temporary, _, file in self._pending:
            try:
                if file is not None:
                    file.close()
            except OSError:
                pass
            try:
                os.unlink(temporary)
            except FileNotFoundError:
                pass
        self._pending = []
