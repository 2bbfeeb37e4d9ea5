#!/usr/bin/env bash
# Loads the benchmark's 1,000,000-event file with `cantorix-cli info` and with the reference
# loader of the anchors folder (an eager parse into per-track vectors, built here from its
# source; nothing of it is linked into Cantorix), as whole processes, alternately, and prints
# the medians of CPU time and peak memory, and the instructions of one run of each under
# callgrind when valgrind is installed.
#
#   bench/midifile/compare_anchor.sh BUILD_DIR ANCHOR_DIR [RUNS] [--kept]
#
# BUILD_DIR holds a build with cantorix-cli and midifile_write_sample; ANCHOR_DIR is the
# reference parser's folder (with load.cpp and include/).
set -euo pipefail

build=${1:?usage: compare_anchor.sh BUILD_DIR ANCHOR_DIR [RUNS] [--kept]}
anchor=${2:?usage: compare_anchor.sh BUILD_DIR ANCHOR_DIR [RUNS] [--kept]}
runs=${3:-7}
kept=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -O2 -std=c++20 -I"$anchor/include" "$anchor/load.cpp" -o "$work/anchor-load"
"$build/bench/midifile/midifile_write_sample" $kept "$work/big.mid"
cli="$build/src/cli/cantorix-cli"

# CPU milliseconds and peak resident KiB of one run. perf counts the CPU time finely; without
# it, time(1) gives it in hundredths of a second.
if perf stat -x, -e task-clock true >/dev/null 2>&1; then
    measure() {
        perf stat -x, -e task-clock -o "$work/perf" "$@" >/dev/null
        /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null
        printf '%s %s\n' "$(grep task-clock "$work/perf" | cut -d, -f1)" "$(cat "$work/time")"
    }
else
    measure() {
        /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null
        awk '{ printf "%.0f %d\n", ($1 + $2) * 1000, $3 }' "$work/time"
    }
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/cli" && : >"$work/anchor"
for ((i = 0; i < runs; ++i)); do
    measure "$cli" info "$work/big.mid" >>"$work/cli"
    measure "$work/anchor-load" "$work/big.mid" >>"$work/anchor"
done

echo "file: $(stat -c %s "$work/big.mid") bytes, $runs runs each ${kept:+(with kept events)}"
printf '%-16s %10s %12s\n' program "CPU ms" "peak MiB"
for p in cli anchor; do
    cpu=$(cut -d' ' -f1 "$work/$p" | median)
    kib=$(cut -d' ' -f2 "$work/$p" | median)
    printf '%-16s %10s %12.1f\n' "$p" "$cpu" "$(echo "$kib / 1024" | bc -l)"
done

if command -v valgrind >/dev/null; then
    instructions() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
            sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
    }
    printf '%-16s %14s\n' program instructions
    printf '%-16s %14s\n' cli "$(instructions "$cli" info "$work/big.mid")"
    printf '%-16s %14s\n' anchor "$(instructions "$work/anchor-load" "$work/big.mid")"
fi
