"""Outputs written under names of their own and renamed into place.

Every file the companions write is first created exclusively (O_EXCL, so a
link planted at the name is never followed) under a fresh name in the
target's directory, filled, and renamed over the final name in one step: a
failed or stopped writer leaves the earlier file, never a part of a new one,
and a link at the final name is replaced, not written through."""

import contextlib
import fcntl
import os
import shutil
import signal
import tempfile

from .errors import ShardError

# The signals that stop a companion: held while a temporary is made or
# removed, so none is left half made, half removed or made and not known.
_STOPPING = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}

# Every temporary made and not yet committed or discarded: what
# discard_all() removes when the program ends by any way.
_pending = set()


@contextlib.contextmanager
def signals_held():
    """The stopping signals wait while the block runs and are raised when it
    ends: what the block makes is known to its caller (or to _pending) before
    a stop can fall between."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, _STOPPING)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def discard_all():
    for staged in list(_pending):
        staged.discard()


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class Staged:
    """A file created exclusively beside target; commit() renames it over
    target, discard() (or leaving the with block by an exception) removes
    it."""

    def __init__(self, target, binary=False):
        self.target = target
        directory = os.path.dirname(target) or "."
        with signals_held():
            fd, self.path = tempfile.mkstemp(prefix="." + os.path.basename(target) + ".", dir=directory)
            _pending.add(self)
            # mkstemp makes the file for its owner alone; a report is as
            # readable as any other file its user makes.
            os.fchmod(fd, 0o666 & ~_umask())
            if binary:
                self.file = os.fdopen(fd, "wb")
            else:
                self.file = os.fdopen(fd, "w", encoding="utf-8", errors="surrogateescape", newline="")

    def write(self, data):
        self.file.write(data)

    def commit(self):
        self.file.close()
        with signals_held():
            os.replace(self.path, self.target)
            self.path = None
            _pending.discard(self)

    def discard(self):
        with signals_held():
            if not self.file.closed:
                self.file.close()
            if self.path is not None:
                with contextlib.suppress(OSError):
                    os.unlink(self.path)
                self.path = None
            _pending.discard(self)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        self.discard()
        return False


def publish_new(staged):
    """staged's file put at its target only when nothing is there yet:
    a hard link fails on an existing name, where a rename would replace it."""
    staged.file.close()
    try:
        os.link(staged.path, staged.target)
    finally:
        staged.discard()


class StagedDirectory:
    """A directory made afresh beside target (mkdtemp: a name no one else
    holds), filled, then swapped in for target."""

    def __init__(self, target):
        self.target = target
        self.parent = os.path.dirname(target) or "."
        with signals_held():
            self.path = tempfile.mkdtemp(prefix="." + os.path.basename(target) + ".", dir=self.parent)
            _pending.add(self)
            os.chmod(self.path, 0o777 & ~_umask())

    def commit(self):
        """The earlier directory at target (only the entry itself when it is
        a link, never what it leads to) is moved aside under a fresh name,
        this one renamed in, and the earlier one removed."""
        old = None
        with signals_held():
            if os.path.islink(self.target) or (os.path.lexists(self.target) and not os.path.isdir(self.target)):
                os.unlink(self.target)
            elif os.path.lexists(self.target):
                # A directory may be renamed over an empty one: the fresh one
                # mkdtemp makes.
                old = tempfile.mkdtemp(prefix="." + os.path.basename(self.target) + ".old.", dir=self.parent)
                os.rename(self.target, old)
            os.rename(self.path, self.target)
            self.path = None
            _pending.discard(self)
            if old is not None:
                shutil.rmtree(old, ignore_errors=True)

    def discard(self):
        with signals_held():
            if self.path is not None:
                shutil.rmtree(self.path, ignore_errors=True)
                self.path = None
            _pending.discard(self)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        self.discard()
        return False


@contextlib.contextmanager
def locked_directory(path):
    """An exclusive flock on the directory itself: two merges into one
    directory run one after the other, and no lock file is left behind."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    except OSError as e:
        raise ShardError("cannot open the directory '%s': %s" % (path, e.strerror))
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)
