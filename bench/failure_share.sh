#!/bin/sh
# Share of the processor time spent unwinding exceptions (the unwinder of
# libgcc_s, the C++ personality routine, _dl_find_object) in each file row
# of bench_failure.
#   bench/failure_share.sh build/bench/bench_failure [instance folder]
bench=${1:-build/bench/bench_failure}
instances=${2:-/work/shared/bench/instances}
command -v perf >/dev/null || { echo "perf is not available"; exit 1; }
data=$(mktemp)
trap 'rm -f "$data"' EXIT
for row in 0 1 2; do
    perf record -q -F 999 -o "$data" "$bench" 1 files "$instances" "$row" 2>/dev/null | tail -n 1
    perf report -q -i "$data" --sort dso,sym --stdio 2>/dev/null |
        awk '/libgcc_s|__gxx_personality|_dl_find_object|__cxa_/ { sub("%", "", $1); s += $1 }
             END { printf "    unwinding share %.1f%%\n", s }'
done
