"""RDKit's own messages, caught instead of printed, so that a skipped record
is reported once, in the importer's words, with RDKit's reason in it."""

import logging
import re

from rdkit import rdBase

_TIMESTAMP = re.compile(r"^\[\d\d:\d\d:\d\d\] ?")
# Lines of RDKit's error blocks that say where in RDKit's source, or what the
# reader does next, rather than what is wrong with the input.
_NOISE = re.compile(r"^(\*+|Violation occurred on line .*|ERROR: moving to the beginning of the next molecule)$")


class _Collector(logging.Handler):
    def __init__(self):
        super().__init__()
        self.lines = []

    def emit(self, record):
        for line in record.getMessage().splitlines():
            line = _TIMESTAMP.sub("", line).strip()
            if line and not _NOISE.match(line):
                self.lines.append(line)


_collector = _Collector()
_logger = logging.getLogger("rdkit")
_logger.handlers = [_collector]
_logger.propagate = False
rdBase.LogToPythonLogger()


def take():
    """What RDKit said since the last call, as one line ('' when nothing)."""
    said = "; ".join(_collector.lines)
    _collector.lines.clear()
    return said
