"""tools/reports.py: the headers it spells are the ones the tool writes, the
readers take the tool's files apart by header name, and the per-size means
come out as the tool formats them."""

import io
import os
import unittest

import harness as h
import reports

# Two graphs: a triangle of carbons and a C-C-O path.
DATASET = "#0\n3\nC\nC\nC\n3\n0 1\n1 2\n2 0\n#1 a, \"named\" graph\n3\nC\nC\nO\n2\n0 1\n1 2\n"
QUERIES = {
    "cc.txt": "#q\n2\nC\nC\n1\n0 1\n",
    "co, odd.txt": "#q\n2\nC\nO\n1\n0 1\n",
    "ccc.txt": "#q\n3\nC\nC\nC\n2\n0 1\n1 2\n",
}
SIZES = {"cc.txt": 1, "co, odd.txt": 1, "ccc.txt": 2}


class WithTheTool(unittest.TestCase):
    """The tool's own reports, read back through the module."""

    def run_find(self, *switches):
        d = h.Scratch(self)
        d.write("data.txt", DATASET)
        for name, text in QUERIES.items():
            d.write(os.path.join("q", name), text)
        os.mkdir(d.join("res"))
        h.run_tool(["-bb", "data.txt", "res/"], d.path)
        h.run_tool(["-fb"] + list(switches) + ["data.txt", "q/", "res/"], d.path)
        return d

    def test_headers_are_those_the_tool_writes(self):
        for timed, switches in ((False, ["--answers"]), (True, ["--answers", "--timeout=60"]),
                                (True, ["--answers", "--answers-vertex-sets", "--timeout=60"])):
            with self.subTest(switches=switches):
                d = self.run_find(*switches)
                first = lambda name: d.read(name).split("\n")[0]
                self.assertEqual(first("res/details_data.txt"), reports.details_header(timed))
                self.assertEqual(first("res/results_data.txt"), reports.results_header(timed))
                self.assertEqual(first("res/answers_data.txt"), reports.answers_header(
                    timed, "--answers-vertex-sets" in switches))
                self.assertEqual(first("res/" + reports.BUILD_REPORT), reports.build_header())
                builds = reports.parse_build(d.read("res/" + reports.BUILD_REPORT))
                self.assertEqual([b[reports.BUILD_DATASET] for b in builds], ["data.txt"])
                self.assertTrue(builds[0][reports.BUILD_SIZE_KB].isdigit(), builds)
        d = self.run_find("--mappings")
        self.assertEqual(d.read(os.path.join("res", reports.MAPPINGS_PREFIX + "data.txt", reports.MAPPINGS_MARKER)),
                         reports.MAPPINGS_MARKER_TEXT)

    def test_means_of_the_tools_rows_give_its_counts(self):
        # The tool averages its unrounded times, the module the rounded
        # cells: the counts and the layout must agree to the byte.
        for switches in ([], ["-n", "--timeout=60"]):
            with self.subTest(switches=switches):
                d = self.run_find(*switches)
                details = reports.read_details(d.join("res/details_data.txt"))
                self.assertEqual(sorted(r.name for r in details.rows), sorted(QUERIES))
                text = reports.size_means(details.rows, SIZES.get, details.time_decimals(), details.timed)
                mine = reports.parse_results(text)
                tools = reports.read_results(d.join("res/results_data.txt"))
                self.assertEqual(sorted(mine), [1, 2])
                self.assertEqual(text.split("\n")[0], d.read("res/results_data.txt").split("\n")[0])
                for size in tools:
                    for column in tools[size]:
                        if reports.column_kind(column) != reports.TIME:
                            self.assertEqual(mine[size][column], tools[size][column], (size, column))

    def test_answers_keep_the_tools_quoting(self):
        d = self.run_find("--answers")
        path = d.join("res/answers_data.txt")
        with reports.open_text(path) as f:
            records = list(reports.answers_records(f, path))
        named = [r for r in records if r.fields[1] == "1"]
        self.assertTrue(named)
        for r in named:
            self.assertEqual(r.fields[2], '1 a, "named" graph')
            self.assertEqual(r.with_field(1, "7"), r.text.replace(",1,", ",7,", 1))
        self.assertEqual({r.fields[0] for r in records}, {"cc.txt", "co, odd.txt", "ccc.txt"})
        self.assertTrue(all(r.text == ",".join(reports.csv_field(f) for f in r.fields) for r in records))


def row(name, *cells, timed_out=None):
    columns = reports.MEASURES + (reports.COMPARIONS,)
    by_name = dict(zip(columns, cells))
    if timed_out is not None:
        by_name[reports.TIMED_OUT] = timed_out
    return reports.DetailsRow(name, by_name, 0)


class SizeMeans(unittest.TestCase):
    def test_means_as_the_tool_prints_them(self):
        sizes = {"a": 1, "b": 3, "c": 1, "d": 1}.get
        cases = [
            # Two queries of size 1, one of size 3, three decimals.
            ([row("a", "0.003", "0.251", "5", "2", "7", "0.256", "43"),
              row("b", "0.030", "1.999", "3", "3", "3", "2.031", "30"),
              row("c", "0.103", "0.103", "3", "2", "101", "0.206", "14")], 3, False,
             "1,0.053,0.177,4.000,2.000,54.000,0.231,28.500\n3,0.030,1.999,3.000,3.000,3.000,2.031,30.000\n"),
            # Halves of the last decimal round as printf rounds the double:
            # 1.0005 lies below its half, 0.0625 is exact and goes to even.
            ([row("a", "1.001", "0.125", "1", "0", "0", "1.000", "1"),
              row("c", "1.000", "0.000", "0", "0", "0", "1.000", "0")], 3, False,
             "1,1.000,0.062,0.500,0.000,0.000,1.000,0.500\n"),
            # Six decimals for times, three still for the counts.
            ([row("a", "0.000003", "0.250001", "5", "2", "7", "0.250006", "43"),
              row("c", "0.000005", "0.000007", "3", "2", "101", "0.000014", "14")], 6, False,
             "1,0.000004,0.125004,4.000,2.000,54.000,0.125010,28.500\n"),
            # A timed-out query is counted apart and out of the means; a size
            # with no finished query has zeros.
            ([row("a", "0.006", "0.006", "6", "6", "6", "0.012", "6", timed_out="1"),
              row("c", "0.002", "0.002", "2", "2", "2", "0.004", "2", timed_out="0"),
              row("b", "0.002", "0.002", "2", "2", "2", "0.004", "2", timed_out="1")], 3, True,
             "1,0.002,0.002,2.000,2.000,2.000,0.004,2.000,1\n3,0.000,0.000,0.000,0.000,0.000,0.000,0.000,1\n"),
            ([], 3, False, ""),
        ]
        for rows, digits, timed, body in cases:
            with self.subTest(body=body):
                self.assertEqual(reports.size_means(rows, sizes, digits, timed),
                                 reports.results_header(timed) + "\n" + body)

    def test_fixed_point_sums_are_exact(self):
        for cells, digits, total in ((["0.1", "0.2"], 1, "0.3"), (["0.999", "0.001"], 3, "1.000"),
                                     (["-0.005", "0.002"], 3, "-0.003"), (["12", "30"], 0, "42")):
            with self.subTest(cells=cells):
                self.assertEqual(reports.show_fixed(sum(map(reports.fixed_point, cells)), digits), total)


class Readers(unittest.TestCase):
    header = reports.details_header()

    def test_details_names_keep_their_commas(self):
        d = reports.parse_details(self.header + "\na, b,c.txt,0.001,0.002,1,1,3,0.004,9\n\nz.txt,0.1,0.1,0,0,0,0.2,0")
        self.assertEqual([r.name for r in d.rows], ["a, b,c.txt", "z.txt"])
        self.assertEqual(d.rows[0][reports.MATCHES], "3")
        self.assertEqual(d.rows[0].number(reports.TOTAL_TIME), 0.004)
        self.assertEqual(d.rows[1].line, 4)
        self.assertEqual(d.time_decimals(), 3)

    def test_details_refused_with_file_and_line(self):
        cases = [
            ("Query,FilteringTime", "x: the first line is not a details header"),
            ("QueryName,FilteringTime,Speed", "x: unknown column Speed"),
            (self.header + "\na.txt,0.1,0.1,0", "x, line 2: 4 columns instead of 8"),
            (self.header + "\na.txt,0.1,0.1,0,0,0,0.2,0\nb.txt,0.1,0.1,x,0,0,0.2,0",
             "x, line 3: Candidates is not a number: x"),
            (self.header + "\na.txt,0.1,0.1,0,0,0,0.2,1e3", "x, line 2: Comparions is not a number: 1e3"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(reports.ReportError) as caught:
                    reports.parse_details(text, "x")
                self.assertEqual(str(caught.exception), message)

    def test_quoted_records_stream_and_keep_their_text(self):
        text = ('QueryName,GraphId,GraphName,Matches,Occurrences\n'
                'b.txt,9,"#g ""9"",\nx",1,1\n'
                '"a,""txt",3,#3,2,\n')
        records = list(reports.answers_records(io.StringIO(text), "ans"))
        self.assertEqual([r.fields for r in records],
                         [["b.txt", "9", '#g "9",\nx', "1", "1"], ['a,"txt', "3", "#3", "2", ""]])
        self.assertEqual([r.line for r in records], [2, 4])
        self.assertEqual(records[0].with_field(1, "19"), 'b.txt,19,"#g ""9"",\nx",1,1')
        self.assertEqual(records[1].with_field(1, "13"), '"a,""txt",13,#3,2,')

    def test_answers_refused_with_file_and_line(self):
        head = reports.answers_header() + "\n"
        cases = [
            ("Query,Graph\n", "ans: the first line is not the answers header"),
            (head + "a.txt,1,#1,1,1\nb.txt,x,#1,1,1\n", "ans, line 3: the graph id is not a number"),
            (head + 'a.txt,1,"#1,1,1\nb.txt,2,#2,1,1\n', "ans, line 2: a quoted field is not closed"),
            (head + 'a.txt,1,"#1"x,1,1\n', "ans, line 2: not a CSV record"),
            (head + "lonely\n", "ans, line 2: not a row of answers"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(reports.ReportError) as caught:
                    list(reports.answers_records(io.StringIO(text), "ans"))
                self.assertEqual(str(caught.exception), message)


if __name__ == "__main__":
    h.main()
