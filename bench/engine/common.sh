# Shared by batch.sh and probe.sh: timing of interleaved runs and their summary.

# now: seconds since the epoch with nanoseconds.
now() { date +%s.%N; }

# timed LABEL J RUN COMMAND...: runs COMMAND, appends "LABEL J RUN SECONDS STATUS" to $results.
timed() {
    t_label=$1 t_j=$2 t_run=$3
    shift 3
    t0=$(now)
    status=0
    "$@" || status=$?
    t1=$(now)
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    echo "$t_label $t_j $t_run $secs $status" >> "$results"
    printf '  %-22s j=%s run=%s %8ss status=%s\n' "$t_label" "$t_j" "$t_run" "$secs" "$status" >&2
}

# summary "LABEL..." "NUM/DEN...": for each J, the median wall time of every label (with min and
# max), and the median of the per-run ratios NUM/DEN (runs are paired: they were interleaved).
summary() {
    for j in $(awk '{ print $2 }' "$results" | sort -nu); do
        echo "J=$j"
        for label in $1; do
            awk -v l="$label" -v j="$j" '$1 == l && $2 == j { print $4 }' "$results" | sort -n |
                awk -v l="$label" '{ v[NR] = $1 } END {
                    if (NR == 0) exit
                    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                    printf "  %-12s median %8.3f s  (min %.3f, max %.3f, n=%d)\n", l, m, v[1], v[NR], NR }'
        done
        for pair in $2; do
            num=${pair%%/*}
            den=${pair#*/}
            awk -v n="$num" -v d="$den" -v j="$j" '
                $2 == j && $1 == d { den[$3] = $4 }
                $2 == j && $1 == n { num[$3] = $4 }
                END { for (r in num) if (r in den) print num[r] / den[r] }' "$results" | sort -n |
                awk -v p="$pair" '{ v[NR] = $1 } END {
                    if (NR == 0) exit
                    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                    printf "  ratio %-22s median %.3f  (min %.3f, max %.3f)\n", p, m, v[1], v[NR] }'
        done
    done
}

# machine: one paragraph about where the figures come from.
machine() {
    echo "date:   $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "cpu:    $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
    echo "memory: $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
    echo "load:   $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "ffmpeg: $(ffmpeg -version | head -1)"
}
