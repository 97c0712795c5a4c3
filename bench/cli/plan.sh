#!/bin/sh
# brimsel-cli --plan on a large tree: wall time, CPU time and peak memory; no encoder may run.
#   bench/cli/plan.sh [BUILD_DIR] [ALBUMS=100] [TRACKS=100] [RUNS=5]
# The tree holds ALBUMS folders of TRACKS empty "NN.flac" files (10,000 by default): the plan
# neither opens nor probes a file, so their content does not matter. Each round times, in turn,
#   list     find over the tree (the floor: listing alone)
#   plan     brimsel-cli --plan -r --mirror -t mp3 -o OUT TREE
#   json     the same with --json
#   shard    the same with --shard 1/4 (the plan still judges the whole batch)
# and reports the median of each. With strace installed, one extra run counts the programs the
# plan starts (it must be none).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-"$root/build"}
albums=${2:-100}
tracks=${3:-100}
runs=${4:-5}
cli="$build/src/cli/brimsel-cli"
[ -x "$cli" ] || cmake --build "$build" --target brimsel-cli >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

echo "making $albums x $tracks files in $work/lib" >&2
a=1
while [ "$a" -le "$albums" ]; do
    d="$work/lib/Album $a"
    mkdir -p "$d"
    (cd "$d" && seq -f '%03g.flac' 1 "$tracks" | xargs touch)
    a=$((a + 1))
done
mkdir -p "$work/out"
total=$(find "$work/lib" -type f | wc -l)

# "wall cpu maxrss_kB" of one command, its output thrown away.
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$work/time"
}

for name in list plan json shard; do : > "$work/$name.times"; done
r=1
while [ "$r" -le "$runs" ]; do
    measure find "$work/lib" -type f >> "$work/list.times"
    measure "$cli" --plan -r --mirror -t mp3 -o "$work/out" "$work/lib" >> "$work/plan.times"
    measure "$cli" --plan --json -r --mirror -t mp3 -o "$work/out" "$work/lib" >> "$work/json.times"
    measure "$cli" --plan --shard 1/4 -r --mirror -t mp3 -o "$work/out" "$work/lib" >> "$work/shard.times"
    r=$((r + 1))
done

median() {  # column of a times file
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
printf '%s files, %s runs, load average %s\n' "$total" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %10s %10s %14s\n' what wall_s cpu_s peak_rss_kB
for name in list plan json shard; do
    printf '%-6s %10s %10s %14s\n' "$name" "$(median "$work/$name.times" 1)" "$(median "$work/$name.times" 2)" \
        "$(median "$work/$name.times" 3)"
done
lines=$("$cli" --plan -r --mirror -t mp3 -o "$work/out" "$work/lib" | wc -l)
printf 'plan lines: %s (one per file and the total)\n' "$lines"
if command -v strace >/dev/null 2>&1; then
    strace -f -qq -e trace=execve -o "$work/exec" "$cli" --plan -r --mirror -t mp3 -o "$work/out" "$work/lib" >/dev/null
    printf 'programs started by --plan: %s\n' "$(($(grep -c 'execve(' "$work/exec") - 1))"
fi
printf 'files written under the output folder: %s\n' "$(find "$work/out" | wc -l | awk '{ print $1 - 1 }')"
