"""How the importers talk to their user: the argument parser, warnings and
failures. Every failure ends the run with exit status 1 and one line on
standard error naming the program; standard output carries only --help."""

import argparse
import os
import signal
import sys


class Failure(Exception):
    """A reason to stop: the message is shown as it is, after the program name."""


class ArgumentParser(argparse.ArgumentParser):
    """argparse with the importers' conventions: a bad command line is a
    failure like any other (status 1, not argparse's 2), and long options must
    be written in full, so a script that relies on one never gets another."""

    def __init__(self, **kwargs):
        kwargs.setdefault("allow_abbrev", False)
        kwargs.setdefault("formatter_class", argparse.RawDescriptionHelpFormatter)
        super().__init__(**kwargs)

    def error(self, message):
        raise Failure(f"{message} (see --help)")


class Reporter:
    """Warnings as they happen, counted for the closing summary."""

    def __init__(self, program):
        self.program = program
        self.warnings = 0

    def warn(self, message):
        self.warnings += 1
        self.note(message)

    def note(self, message):
        print(f"{self.program}: {message}", file=sys.stderr, flush=True)


def plural(count, word, words=None):
    return f"{count} {word if count == 1 else (words or word + 's')}"


def check_input_file(path):
    if not os.path.exists(path):
        raise Failure(f"cannot read '{path}': no such file")
    if not os.path.isfile(path):
        raise Failure(f"cannot read '{path}': not a file")


class Stopped(BaseException):
    """A termination signal, taken as Ctrl-C is: the run unwinds, so that
    its temporary files go, and ends with status 1."""

    def __init__(self, number):
        super().__init__(signal.Signals(number).name)


def _stop(number, _frame):
    raise Stopped(number)


def _default_signals():
    # A worker process forked from the run (multiprocessing) ends at once
    # on these, as its pool expects: the parent cleans up.
    for number in (signal.SIGTERM, signal.SIGHUP):
        try:
            if signal.getsignal(number) is _stop:
                signal.signal(number, signal.SIG_DFL)
        except ValueError:  # not the interpreter's main thread
            pass


def run(program, main):
    """Runs main(reporter) and turns its failures into the exit status."""
    reporter = Reporter(program)
    for number in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(number) == signal.SIG_DFL:
            signal.signal(number, _stop)
    os.register_at_fork(after_in_child=_default_signals)
    try:
        main(reporter)
    except Failure as failure:
        reporter.note(str(failure))
        sys.exit(1)
    except KeyboardInterrupt:
        reporter.note("interrupted; nothing written")
        sys.exit(1)
    except Stopped as stopped:
        reporter.note(f"stopped by {stopped}; nothing written")
        sys.exit(1)
    except OSError as error:
        where = f"'{error.filename}': " if error.filename else ""
        reporter.note(f"{where}{error.strerror or error}")
        sys.exit(1)
    except EOFError as error:  # a compressed input cut short
        reporter.note(f"an input ends too early: {error}")
        sys.exit(1)
    except Exception as error:  # a fault of the importer or a library: still status 1
        reporter.note(f"unexpected {type(error).__name__}: {error}; nothing written")
        sys.exit(1)
    sys.exit(0)
