#!/usr/bin/env python3
"""Writes a random 3-CNF in DIMACS form: each clause three distinct variables,
each literal negated with probability 1/2, from a fixed seed.
    bench/gen_3cnf.py VARIABLES CLAUSES [SEED] > file.cnf"""
import random
import sys


def main():
    n, m = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    out = sys.stdout
    out.write("p cnf %d %d\n" % (n, m))
    lines = []
    for _ in range(m):
        scope = rng.sample(range(1, n + 1), 3)
        lines.append(" ".join(str(v if rng.random() < 0.5 else -v) for v in scope) + " 0\n")
        if len(lines) == 65536:
            out.write("".join(lines))
            lines = []
    out.write("".join(lines))


if __name__ == "__main__":
    main()
