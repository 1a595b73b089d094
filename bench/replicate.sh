# Sourced by the benchmarks that run on the bundled molecules made larger,
# so that all of them make their datasets one way, the way bench/run.sh
# makes its own (bench/harness/datasets.py: the records laid end to end,
# their headers numbered anew).
#
# replicate R OUT: OUT = the bundled molecules R times over; prints the
# number of graphs. Needs $root, the source tree.
molecules=$root/bench/data/molecules.txt
replicate() { /usr/bin/python3 -B "$root/bench/harness/commands.py" repeat "$molecules" "$1" "$2"; }
