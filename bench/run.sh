#!/usr/bin/env bash
# Runs the benchmark suite and prints its results as one Markdown table.
#
# Builds the bench preset (Release), runs the micro-benchmarks of the engine's inner steps, then for each
# generated page times `datesort -q -o OUTDIR PAGE` against `cat PAGE > OUTDIR/PAGE` with hyperfine,
# alternating the two commands round by round so that drift on a shared machine hits both alike; a second
# row replaces an existing target (datesort then flushes the new file to disk, so its baseline is
# `cat PAGE > TARGET && sync TARGET`). Measures datesort's peak resident memory with /usr/bin/time -v.
# Pages are generated into a scratch folder and removed as soon as they are measured.
#
# Environment:
#   BENCH_QUICK=1     only the 16 MiB page and smaller pathological pages (for trying the script)
#   BENCH_RUNS=N      timed rounds per row (at least 5; default 5)
#   BENCH_DIR=DIR     scratch folder for pages and outputs (default bench/pages, git-ignored)
#   BENCH_MICRO=0     skip the micro-benchmarks
#   BENCH_JOBS=N      build jobs (default 6)
#   DATESORT_BIN=FILE the program to time (default: the bench preset's datesort)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=${BENCH_QUICK:-0}
runs=${BENCH_RUNS:-5}
[ "$runs" -ge 5 ] || runs=5
scratch=${BENCH_DIR:-$root/bench/pages}
build=$root/build/bench

say() { printf '%s\n' "$*" >&2; }

# --- Build -----------------------------------------------------------------------------------------------
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench -j "${BENCH_JOBS:-6}" >/dev/null)

genpage=$build/bench/datesort-genpage
datesort=${DATESORT_BIN:-$build/cli/datesort}
[ -x "$datesort" ] || { say "bench: $datesort was not built"; exit 1; }
for tool in hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null || { say "bench: $tool is missing (scripts/install-deps.sh bench)"; exit 1; }
done

mkdir -p "$scratch"
work=$(mktemp -d "$scratch/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$scratch/results.md

# --- Micro-benchmarks --------------------------------------------------------------------------------------
if [ "${BENCH_MICRO:-1}" != 0 ]; then
    say "bench: micro-benchmarks"
    "$build/bench/datesort-bench-finddate" --benchmark_min_time=0.5 | tee "$scratch/micro.txt" >&2
fi

# --- Pages -------------------------------------------------------------------------------------------------
# name, generator arguments, whether the page counts towards the linear-growth check
if [ "$quick" = 1 ]; then
    pages=(
        "typical-16MiB|--kind typical --size 16M"
        "traps-8MiB|--kind traps --size 8M"
        "same-date-100k|--kind same-date --count 100000"
        "decreasing-100k|--kind decreasing --count 100000"
        "no-date-100k|--kind no-date --count 100000"
    )
else
    pages=(
        "typical-16MiB|--kind typical --size 16M"
        "typical-256MiB|--kind typical --size 256M"
        "typical-1GiB|--kind typical --size 1G"
        "traps-64MiB|--kind traps --size 64M"
        "same-date-1M|--kind same-date --count 1000000"
        "decreasing-1M|--kind decreasing --count 1000000"
        "no-date-1M|--kind no-date --count 1000000"
    )
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times command a against command b for $runs rounds plus one warmup, alternating their order, each run
# after prepare. Prints the two medians in seconds.
time_pair() {
    local prepare=$1 a=$2 b=$3 tag=$4 round csv
    : >"$work/$tag.a" && : >"$work/$tag.b"
    for ((round = 0; round <= runs; round++)); do
        csv=$work/$tag.$round.csv
        if ((round % 2 == 0)); then
            set -- -n a "$a" -n b "$b"
        else
            set -- -n b "$b" -n a "$a"
        fi
        if ! hyperfine --style basic --runs 1 --prepare "$prepare" "$@" --export-csv "$csv" >"$work/hyperfine.log" 2>&1; then
            cat "$work/hyperfine.log" >&2
            exit 1
        fi
        ((round == 0)) && continue # the warmup round
        awk -F, -v out="$work/$tag" 'NR > 1 { print $2 >> (out "." $1) }' "$csv"
    done
    printf '%s %s\n' "$(median <"$work/$tag.a")" "$(median <"$work/$tag.b")"
}

q() { printf '%q' "$1"; }

# Prints a table row: label, datesort's time, the baseline's time, the baseline's name; uses the page's
# mib, bytes and rss_kib.
row() {
    awk -v l="$1" -v d="$2" -v c="$3" -v base="$4" -v mib="$mib" -v rss="$rss_kib" -v bytes="$bytes" 'BEGIN {
        printf "| %s | %s | %s | %.3f s | %.3f s | %.2f x | %.2f ms | %.2f x |\n",
            l, mib, base, d, c, d / c, 1000 * d / mib, rss * 1024 / bytes }'
}

rows=()
per_mib_small='' per_mib_large=''
for entry in "${pages[@]}"; do
    name=${entry%%|*}
    read -r -a genargs <<<"${entry#*|}"
    page=$work/$name.html
    outd=$work/out-datesort
    outc=$work/out-cat
    mkdir -p "$outd" "$outc"

    # A page, the two outputs and a replacement's temporary file must fit, with room to spare.
    case "$name" in
        *1GiB) need_mib=$((5 * 1024)) ;;
        *256MiB) need_mib=$((5 * 256)) ;;
        *) need_mib=512 ;;
    esac
    free_mib=$(df -Pm "$scratch" | awk 'NR == 2 { print $4 }')
    if [ "$free_mib" -lt "$need_mib" ]; then
        say "bench: skipping $name: needs $need_mib MiB free in $scratch, has $free_mib"
        rows+=("| $name | | | | skipped: needs $need_mib MiB free | | | |")
        continue
    fi

    say "bench: generating $name"
    "$genpage" "${genargs[@]}" --check "$page"
    bytes=$(stat -c %s "$page")
    mib=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
    run_datesort="$(q "$datesort") -q -o $(q "$outd") $(q "$page")"
    run_cat="cat $(q "$page") > $(q "$outc/$name.html")"

    say "bench: timing $name (fresh target)"
    read -r td tc < <(time_pair "rm -f $(q "$outd/$name.html") $(q "$outc/$name.html")" \
        "$run_datesort" "$run_cat" "$name-fresh")

    say "bench: timing $name (replacing a target)"
    ensure="for f in $(q "$outd/$name.html") $(q "$outc/$name.html"); do [ -e \"\$f\" ] || cp $(q "$page") \"\$f\"; done; sync"
    read -r rd rc < <(time_pair "$ensure" "$run_datesort" "$run_cat && sync $(q "$outc/$name.html")" "$name-replace")

    rm -f "$outd/$name.html"
    rss_kib=$(/usr/bin/time -v "$datesort" -q -o "$outd" "$page" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')

    rows+=("$(row "$name" "$td" "$tc" "cat")")
    awk -v n="$name" -v d="$td" -v c="$tc" -v rss="$rss_kib" -v bytes="$bytes" \
        'BEGIN { printf "%s %.4f %.4f\n", n, d / c, rss * 1024 / bytes }' >>"$work/facts"
    rows+=("$(row "$name, replacing" "$rd" "$rc" "cat + sync")")
    case "$name" in
        typical-16MiB) per_mib_small=$(awk -v d="$td" -v m="$mib" 'BEGIN { print 1000 * d / m }') ;;
        typical-1GiB) per_mib_large=$(awk -v d="$td" -v m="$mib" 'BEGIN { print 1000 * d / m }') ;;
    esac

    rm -rf "$page" "$outd" "$outc"
done

# --- Report ------------------------------------------------------------------------------------------------
{
    echo "Machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), $(date -u +%Y-%m-%d)."
    echo "Program: ${datesort#"$root/"}; $runs alternating rounds per row after one warmup; medians."
    echo
    echo "| page | MiB | baseline | datesort | baseline time | ratio | datesort per MiB | peak RSS / page |"
    echo "|---|---:|---|---:|---:|---:|---:|---:|"
    printf '%s\n' "${rows[@]}"
    echo
    # The targets: a 256 MiB page at most 1.5 x cat (aim 1.2 x), peak RSS at most 2.1 x the page (aim 1.2 x),
    # time per MiB at 1 GiB within 1.2 x of 16 MiB, every pathological page at most 3 x cat.
    awk -v s="$per_mib_small" -v l="$per_mib_large" '
        function verdict(ok) { return ok ? "met" : "missed" }
        { ratio[$1] = $2; if ($3 > rss) { rss = $3; rssPage = $1 } }
        $1 !~ /^typical/ { if ($2 > worst) { worst = $2; worstPage = $1 } }
        END {
            if ("typical-256MiB" in ratio)
                printf "- 256 MiB page: %.2f x cat (target at most 1.5 x, aim 1.2 x): %s.\n", ratio["typical-256MiB"],
                    verdict(ratio["typical-256MiB"] <= 1.5)
            if (rssPage != "")
                printf "- Peak RSS: at most %.2f x the page (%s; target at most 2.1 x, aim 1.2 x): %s.\n", rss, rssPage,
                    verdict(rss <= 2.1)
            if (s != "" && l != "")
                printf "- Linear growth: %.2f ms per MiB at 16 MiB, %.2f at 1 GiB: %.2f x (target at most 1.2 x): %s.\n",
                    s, l, l / s, verdict(l / s <= 1.2)
            if (worstPage != "")
                printf "- Pathological pages: at most %.2f x cat (%s; target at most 3 x each): %s.\n", worst, worstPage,
                    verdict(worst <= 3)
        }' "$work/facts"
} | tee "$results"
