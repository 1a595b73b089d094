"""Figures over trials and the tables that show them: plain text for the
console, CSV, Markdown and LaTeX for a paper."""

import re
import statistics

NUMBER = re.compile(r"^(-|-?[0-9][0-9.,x]*( / [0-9.]+)*)$")


def spread(values, digits=2):
    """"x" for one value, "min / median / max" for several, "-" for none."""
    values = sorted(values)
    if not values:
        return "-"
    if len(values) == 1:
        return "%.*f" % (digits, values[0])
    return "%.*f / %.*f / %.*f" % (digits, values[0], digits, statistics.median(values), digits,
                                   values[-1])


def ratio(a, b):
    return "%.2f" % (a / b) if b and b > 0 and a is not None else "n/a"


def align(rows):
    """Rows of cells as a padded plain-text table, indented by two; numbers
    right-aligned, text left-aligned."""
    rows = [[str(c) for c in r] for r in rows]
    widths = {}
    for r in rows:
        for i, c in enumerate(r):
            widths[i] = max(widths.get(i, 0), len(c))
    lines = []
    for r in rows:
        cells = [c.rjust(widths[i]) if NUMBER.match(c) else c.ljust(widths[i])
                 for i, c in enumerate(r)]
        lines.append(("  " + "  ".join(cells)).rstrip())
    return "\n".join(lines) + "\n"


def markdown(header, rows, text_columns=1):
    """Text columns (the first TEXT_COLUMNS) left-aligned, figures right."""
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join(" --- " if i < text_columns else " ---: "
                          for i in range(len(header))) + "|"]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out) + "\n"


LATEX_SPECIAL = {"\\": r"\textbackslash{}", "&": r"\&", "%": r"\%", "$": r"\$", "#": r"\#",
                 "_": r"\_", "{": r"\{", "}": r"\}", "~": r"\textasciitilde{}",
                 "^": r"\textasciicircum{}"}


def latex_text(text):
    return "".join(LATEX_SPECIAL.get(c, c) for c in str(text))


def latex(header, rows, text_columns, caption):
    """A tabular in a table float, with only \\hline rules so that it needs
    no package."""
    columns = "l" * text_columns + "r" * (len(header) - text_columns)
    out = ["\\begin{table}", "\\centering", "\\caption{%s}" % latex_text(caption),
           "\\begin{tabular}{%s}" % columns, "\\hline",
           " & ".join(latex_text(h) for h in header) + " \\\\", "\\hline"]
    out += [" & ".join(latex_text(c) for c in r) + " \\\\" for r in rows]
    out += ["\\hline", "\\end{tabular}", "\\end{table}"]
    return "\n".join(out) + "\n"
