# Shared by batch.sh and probe.sh: timing of interleaved runs and their summary.

# now: seconds since the epoch with nanoseconds.
now() { date +%s.%N; }

# children_cpu: sets cpu_now to the user + system seconds of every child this shell has waited
# for. "times" must run in this very shell: in a pipeline or $(...) it would see a fresh subshell.
children_cpu() {
    times > "$work/times"
    cpu_now=$(awk 'NR == 2 {
        n = 0
        for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); n += p[1] * 60 + p[2] }
        printf "%.2f", n }' "$work/times")
}

# timed LABEL J RUN COMMAND...: runs COMMAND, appends "LABEL J RUN SECONDS STATUS CPU" to
# $results. CPU (user + system of the whole process tree) suffers less from the other load on
# the machine than the wall time does, so both are kept.
timed() {
    t_label=$1 t_j=$2 t_run=$3
    shift 3
    children_cpu
    c0=$cpu_now
    t0=$(now)
    status=0
    "$@" || status=$?
    t1=$(now)
    children_cpu
    c1=$cpu_now
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    cpu=$(awk -v a="$c0" -v b="$c1" 'BEGIN { printf "%.2f", b - a }')
    echo "$t_label $t_j $t_run $secs $status $cpu" >> "$results"
    printf '  %-22s j=%s run=%s %8ss cpu=%7ss status=%s\n' "$t_label" "$t_j" "$t_run" "$secs" "$cpu" "$status" >&2
}

# median_of: the median, min and max of the numbers on stdin, one a line.
median_of() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) exit
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f %.3f %.3f %d", m, v[1], v[NR], NR }'
}

# summary "LABEL..." "NUM/DEN...": for each J, the median wall and CPU time of every label (with
# min and max), and the medians of the per-round ratios NUM/DEN (rounds pair the runs: they
# were interleaved).
summary() {
    for j in $(awk '{ print $2 }' "$results" | sort -nu); do
        echo "J=$j"
        for label in $1; do
            wall=$(awk -v l="$label" -v j="$j" '$1 == l && $2 == j { print $4 }' "$results" | median_of)
            cpu=$(awk -v l="$label" -v j="$j" '$1 == l && $2 == j { print $6 }' "$results" | median_of)
            echo "$label $wall $cpu" | awk '{
                printf "  %-12s wall median %8.3f s (min %.3f, max %.3f, n=%d)   cpu median %8.2f s\n",
                       $1, $2, $3, $4, $5, $6 }'
        done
        for pair in $2; do
            num=${pair%%/*}
            den=${pair#*/}
            for field in 4 6; do
                awk -v n="$num" -v d="$den" -v j="$j" -v f="$field" '
                    $2 == j && $1 == d { den[$3] = $f }
                    $2 == j && $1 == n { num[$3] = $f }
                    END { for (r in num) if ((r in den) && den[r] > 0) print num[r] / den[r] }' "$results" |
                    median_of > "$work/ratio"
                if [ "$field" = 4 ]; then what=wall; else what=cpu; fi
                awk -v p="$pair" -v w="$what" '{
                    printf "  ratio %-22s %-4s median %.3f (min %.3f, max %.3f)\n", p, w, $1, $2, $3 }' "$work/ratio"
            done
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
