"""Side tables that tie what the tool reports back to the input: tab-separated,
a header line, one row per line. A field holding a tab, a line break or a
double quote is quoted as in CSV (the quote doubled), so names come back
exactly as they were read, through Python's csv module, pandas' read_csv
(sep='\\t') or a spreadsheet."""

import csv


class NamesTable:
    def __init__(self, out, columns):
        self._writer = csv.writer(out, delimiter="\t", lineterminator="\n",
                                  quoting=csv.QUOTE_MINIMAL)
        self._writer.writerow(columns)

    def row(self, *fields):
        self._writer.writerow(fields)
