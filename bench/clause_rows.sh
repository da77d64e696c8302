#!/bin/sh
# Clause networks: two generated random 3-CNF files (10^5 variables and
# 4*10^5 clauses, 10^6 and 4*10^6) and four clause-heavy public files, each
# read and searched for 2000 nodes: nodes, nodes/s after reading, nodes/s
# of the search alone (from the first node on), time,
# read time, peak memory and the heap reading left per clause.
#   bench/clause_rows.sh build/bench/bench_failure [instance folder] [small]
bench=${1:-build/bench/bench_failure}
instances=${2:-/work/shared/bench/instances}
here=$(dirname "$0")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
python3 "$here/gen_3cnf.py" 100000 400000 1 > "$folder/r3cnf-1e5.cnf"
files="$folder/r3cnf-1e5.cnf"
if [ "$3" != small ]; then
    python3 "$here/gen_3cnf.py" 1000000 4000000 1 > "$folder/r3cnf-1e6.cnf"
    files="$files $folder/r3cnf-1e6.cnf"
fi
w=$instances/wcnf
"$bench" 1 clauses $files "$w"/max_clq_150*.wcnf "$w/archlinux.dimacs.wcnf" "$w/WCNF_pathways_p02.wcnf" \
    "$w"/normalized-factor*.wcnf
