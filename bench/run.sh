#!/usr/bin/env bash
# Runs the benchmark suite and prints its results as Markdown tables.
#
# Builds the bench preset (Release), runs the micro-benchmarks of the engine's inner steps, then for each
# page times `datesort -q -o OUTDIR PAGE` against `cat PAGE > OUTDIR/PAGE` with hyperfine, each run writing
# a fresh target (--prepare removes the previous outputs), the order of the commands rotating from round to
# round so that drift on a shared machine hits all alike; medians. A second pass pins every command to two
# cores (taskset -c 0,1). With DATESORT_BEFORE set, a second program (an earlier build) runs in the same
# rounds, so that before and after come from one run. Peak resident memory comes from /usr/bin/time -v.
# Pages are generated into a scratch folder and removed as soon as they are measured. On the 256 MiB LF page
# (16 MiB with BENCH_QUICK) datesort-bench-phases times each step of a conversion, on all cores and on two.
# The end is one Markdown block: the machine, the pages on all cores and on two, the phases, and each row
# against its target; it is also written to results.md in the scratch folder.
#
# Environment:
#   BENCH_QUICK=1        small pages only (a couple of minutes)
#   BENCH_RUNS=N         timed rounds per row (at least 5; default 5; pages under 1 MiB take at least 21)
#   BENCH_DIR=DIR        scratch folder for pages and outputs (default bench/pages, git-ignored)
#   BENCH_MICRO=0        skip the micro-benchmarks
#   BENCH_PINNED=0       skip the pass pinned to two cores (and the pinned phases)
#   BENCH_ONLY=REGEX     only the pages whose names match (to rerun a row)
#   BENCH_JOBS=N         build jobs (default 6)
#   DATESORT_BIN=FILE    the program to time (default: the bench preset's datesort)
#   DATESORT_BEFORE=FILE an earlier datesort to time alongside it
#   REAL_PAGE=FILE       the real page (default: the corpus's publications page; skipped when absent)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=${BENCH_QUICK:-0}
runs=${BENCH_RUNS:-5}
[ "$runs" -ge 5 ] || runs=5
scratch=${BENCH_DIR:-$root/bench/pages}
build=$root/build/bench
only=${BENCH_ONLY:-.}
# The corpus folder is the build's (DATESORT_REAL_CORPUS), once the build below has been configured.
real_page=${REAL_PAGE:-}

say() { printf '%s\n' "$*" >&2; }

# Every tool the run needs, looked for before anything is built or generated.
missing=()
for tool in cmake ninja hyperfine /usr/bin/time taskset awk git; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ ! "plain-script" =~ $only ]] || [ -x /usr/bin/python3 ] || missing+=(/usr/bin/python3)
if ((${#missing[@]} > 0)); then
    say "bench: missing: ${missing[*]} (scripts/install-deps.sh bench installs the benchmark tools)"
    exit 1
fi
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# --- Build -----------------------------------------------------------------------------------------------
mkdir -p "$scratch"
if ! (cd "$root" && cmake --preset bench && cmake --build --preset bench -j "${BENCH_JOBS:-6}") >"$scratch/build.log" 2>&1; then
    tail -n 30 "$scratch/build.log" >&2
    say "bench: the bench preset did not build (whole log: $scratch/build.log; Google Benchmark is libbenchmark-dev)"
    exit 1
fi

if [ -z "$real_page" ]; then
    corpus=$(sed -n 's/^DATESORT_REAL_CORPUS:PATH=//p' "$build/CMakeCache.txt")
    real_page=$corpus/porzecanski_publications_media_2005-2026.html
fi
genpage=$build/bench/datesort-genpage
phases=$build/bench/datesort-bench-phases
datesort=${DATESORT_BIN:-$build/cli/datesort}
before=${DATESORT_BEFORE:-}
for program in "$genpage" "$phases" "$build/bench/datesort-bench-finddate" "$datesort"; do
    [ -x "$program" ] || { say "bench: $program was not built"; exit 1; }
done
[ -z "$before" ] || [ -x "$before" ] || { say "bench: $before cannot be run"; exit 1; }

work=$(mktemp -d "$scratch/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$scratch/results.md

# --- Micro-benchmarks --------------------------------------------------------------------------------------
if [ "${BENCH_MICRO:-1}" != 0 ]; then
    say "bench: micro-benchmarks"
    "$build/bench/datesort-bench-finddate" --benchmark_min_time=$([ "$quick" = 1 ] && echo 0.05 || echo 0.5) |
        tee "$scratch/micro.txt" >&2
fi

# --- Pages -------------------------------------------------------------------------------------------------
# name | generator arguments ("real" for the real page) | how it is fed ("file", "pipe", "self": the page
# replaced in its own place, `-q -o DIR DIR/PAGE`, each run on a fresh copy flushed to the disk first, or
# "batch": a folder of pages, as many as the name's NNNNx says, each with a seed of its own, in one run
# against cp). The counts of
# same-date (28 bytes a line) and decreasing (about 107 bytes a section) make pages of about 64 and 256 MiB.
if [ "$quick" = 1 ]; then
    phase_page=typical-16MiB-lf
    pages=(
        "typical-16MiB-lf|--kind typical --size 16M --line-ends lf|file"
        "typical-16MiB-crlf|--kind typical --size 16M --line-ends crlf|file"
        "traps-8MiB|--kind traps --size 8M|file"
        "trap-lines-8MiB|--kind trap-lines --size 8M|file"
        "same-date-8MiB|--kind same-date --count 299600|file"
        "decreasing-8MiB|--kind decreasing --count 78600|file"
        "no-date-100k|--kind no-date --count 100000|file"
        "blank-8MiB|--kind blank --size 8M|file"
        "organ-pipe-8MiB|--kind organ-pipe --size 8M|file"
        "typical-16MiB-lf-own-place|--kind typical --size 16M --line-ends lf|self"
        "real-148KB|real|file"
        "long-line-32MB-pipe|--kind long-line --size 32000000|pipe"
        "batch-200x56KB|--kind typical --size 56K --line-ends mixed|batch"
    )
else
    phase_page=typical-256MiB-lf
    pages=(
        "typical-16MiB-lf|--kind typical --size 16M --line-ends lf|file"
        "typical-256MiB-lf|--kind typical --size 256M --line-ends lf|file"
        "typical-256MiB-crlf|--kind typical --size 256M --line-ends crlf|file"
        "typical-256MiB-lf-own-place|--kind typical --size 256M --line-ends lf|self"
        "typical-1GiB-lf|--kind typical --size 1G --line-ends lf|file"
        "traps-64MiB|--kind traps --size 64M|file"
        "traps-256MiB|--kind traps --size 256M|file"
        "trap-lines-64MiB|--kind trap-lines --size 64M|file"
        "trap-lines-256MiB|--kind trap-lines --size 256M|file"
        "same-date-64MiB|--kind same-date --count 2396700|file"
        "same-date-256MiB|--kind same-date --count 9586950|file"
        "decreasing-64MiB|--kind decreasing --count 629000|file"
        "decreasing-256MiB|--kind decreasing --count 2515150|file"
        "no-date-1M|--kind no-date --count 1000000|file"
        "blank-64MiB|--kind blank --size 64M|file"
        "blank-256MiB|--kind blank --size 256M|file"
        "organ-pipe-64MiB|--kind organ-pipe --size 64M|file"
        "organ-pipe-256MiB|--kind organ-pipe --size 256M|file"
        "organ-pipe-200k-from-1900|--kind organ-pipe --count 200000 --first-year 1900|file"
        "real-148KB|real|file"
        "long-line-300MB-pipe|--kind long-line --size 300000000|pipe"
        "batch-2000x56KB|--kind typical --size 56K --line-ends mixed|batch"
    )
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times the commands named in names (the arrays cmds and preps hold them and what removes their targets)
# for $rounds rounds plus one warmup, each run after its prepare, the order rotating by one each round.
# Prints the medians in seconds, in names' order.
time_set() {
    local tag=$1 round k at n=${#names[@]} csv
    local -a order
    for ((k = 0; k < n; k++)); do : >"$work/$tag.${names[k]}"; done
    for ((round = 0; round <= rounds; round++)); do
        csv=$work/$tag.$round.csv
        set --
        order=()
        for ((k = 0; k < n; k++)); do
            at=$(((k + round) % n))
            set -- "$@" --prepare "${preps[at]}"
            order+=(-n "${names[at]}" "${cmds[at]}")
        done
        if ! hyperfine --style basic --runs 1 "$@" "${order[@]}" --export-csv "$csv" >"$work/hyperfine.log" 2>&1; then
            cat "$work/hyperfine.log" >&2
            exit 1
        fi
        ((round == 0)) && continue # the warmup round
        awk -F, -v out="$work/$tag" 'NR > 1 { print $2 >> (out "." $1) }' "$csv"
    done
    for ((k = 0; k < n; k++)); do printf '%s ' "$(median <"$work/$tag.${names[k]}")"; done
    echo
}

q() { printf '%q' "$1"; }

# Prints the peak resident memory in KiB of a shell command.
peak_kib() {
    /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}

# Sets rss_new (and rss_before, when an earlier build is timed) to the peak memory of the current commands,
# each with a fresh target.
take_peaks() {
    eval "${preps[0]}"
    rss_new=$(peak_kib "${cmds[0]}")
    rss_before=''
    if [ -n "$before" ]; then
        eval "${preps[2]}"
        rss_before=$(peak_kib "${cmds[2]}")
    fi
}

# Prints ok when a shell command succeeds, else failed.
ran() { bash -c "$1" >/dev/null 2>&1 && echo ok || echo failed; }

# Prints the shell command that converts $page with program $2 into folder $3, with $1 in front of every
# program: fed through a pipe or named, as $feed says.
convert_cmd() { # PIN PROGRAM FOLDER
    if [ "$feed" = batch ]; then
        printf '%s' "${1}$(q "$2") -q -o $(q "$3") $(q "$page")/*"
    elif [ "$feed" = pipe ]; then
        printf '%s' "${1}cat $(q "$page") | ${1}$(q "$2") --stdout -q - > $(q "$3/$base")"
    elif [ "$feed" = self ]; then
        printf '%s' "${1}$(q "$2") -q -o $(q "$3") $(q "$3/$base")"
    else
        printf '%s' "${1}$(q "$2") -q -o $(q "$3") $(q "$page")"
    fi
}

# Prints what readies folder $1 for a run into it: an empty folder for a batch, the page's fresh copy
# (flushed, so that no write-back of it is left for the run) where the page is replaced in its own place,
# else no target.
fresh_target() { # FOLDER
    if [ "$feed" = batch ]; then
        printf '%s' "rm -rf $(q "$1") && mkdir $(q "$1")"
    elif [ "$feed" = self ]; then
        printf '%s' "cp $(q "$page") $(q "$1/$base") && sync $(q "$1/$base")"
    else
        printf '%s' "rm -f $(q "$1/$base")"
    fi
}

# Sets names, cmds and preps to the commands of the current page (new, cat and, when timed, before) and
# what removes their targets, with $1 in front of every program.
make_cmds() { # PIN
    local pin=$1
    names=(new cat)
    if [ "$feed" = batch ]; then
        # A folder of pages against cp of them all; each run into a fresh, empty folder.
        cmds=("$(convert_cmd "$pin" "$datesort" "$outn")" "${pin}cp $(q "$page")/* $(q "$outc")/")
        preps=("rm -rf $(q "$outn") && mkdir $(q "$outn")" "rm -rf $(q "$outc") && mkdir $(q "$outc")")
    else
        cmds=("$(convert_cmd "$pin" "$datesort" "$outn")" "${pin}cat $(q "$page") > $(q "$outc/$base")")
        preps=("$(fresh_target "$outn")" "rm -f $(q "$outc/$base")")
    fi
    if [ -n "$before" ]; then
        names+=(before)
        cmds+=("$(convert_cmd "$pin" "$before" "$outb")")
        preps+=("$(fresh_target "$outb")")
    fi
}

# Prints a row's cells of times: page, MiB, cat, new, new / cat and, when before was timed, before and
# before / cat. The row is open at its end, for more cells.
# Prints a row of the pages' tables: page, MiB, cat, datesort, datesort / cat, datesort's time per MiB and
# peak memory over the page's size and, when before was timed, its time, its ratio, its peak memory over
# the page's size and whether the two outputs are the same.
page_row() { # NAME MIB BYTES NEW CAT RSS_NEW [BEFORE RSS_BEFORE SAME]
    awk -v l="$1" -v mib="$2" -v bytes="$3" -v n="$4" -v c="$5" -v rn="$6" -v b="${7:-}" -v rb="${8:-}" \
        -v same="${9:-}" 'BEGIN {
        printf "| %s | %s | %.4f s | %.4f s | %.2f x |", l, mib, c, n, n / c
        if (b != "") printf " %.4f s | %.2f x |", b, b / c
        printf " %.2f ms | %.2f x |", 1000 * n / mib, rn * 1024 / bytes
        if (b != "") printf " %.2f x | %s |", rb * 1024 / bytes, same
    }'
}

# Sets the array named $1 to the medians that time_set prints for tag $2; ends the run when it failed.
take_times() { # ARRAY TAG
    local -n into=$1
    read -r -a into < <(time_set "$2") || true
    ((${#into[@]} == ${#names[@]})) || { say "bench: timing $2 failed"; exit 1; }
}

rows=()
pinned_rows=()
: >"$work/facts"
: >"$work/pinned"
: >"$work/skipped"
for entry in "${pages[@]}"; do
    name=${entry%%|*}
    rest=${entry#*|}
    gen=${rest%|*}
    feed=${rest##*|}
    [[ $name =~ $only ]] || continue
    outn=$work/out-new
    outb=$work/out-before
    outc=$work/out-cat
    mkdir -p "$outn" "$outb" "$outc"

    if [ "$gen" = real ]; then
        if [ ! -r "$real_page" ]; then
            say "bench: skipping $name: $real_page is absent"
            rows+=("| $name | | skipped: the real page is absent |")
            echo "$name the real page is absent" >>"$work/skipped"
            continue
        fi
        page=$real_page # read where it lies, never copied
    else
        # A page, three outputs and room to spare.
        case "$name" in
            *1GiB*) need_mib=$((5 * 1024)) ;;
            *256MiB* | *300MB*) need_mib=$((5 * 300)) ;;
            *) need_mib=512 ;;
        esac
        free_mib=$(df -Pm "$scratch" | awk 'NR == 2 { print $4 }')
        if [ "$free_mib" -lt "$need_mib" ]; then
            say "bench: skipping $name: needs $need_mib MiB free in $scratch, has $free_mib"
            rows+=("| $name | | skipped: needs $need_mib MiB free |")
            echo "$name needs $need_mib MiB free" >>"$work/skipped"
            continue
        fi
        say "bench: generating $name"
        page=$work/$name.html
        read -r -a genargs <<<"$gen"
        check=--check
        [ "$feed" = pipe ] && check='' # one line of plain words: nothing to check
        if [ "$feed" = batch ]; then
            page=$work/$name
            mkdir -p "$page"
            count=${name#batch-}
            count=${count%%x*}
            for ((k = 1; k <= count; k++)); do
                "$genpage" "${genargs[@]}" --seed "$k" "$(printf '%s/page-%05d.html' "$page" "$k")" ||
                    { say "bench: datesort-genpage failed on $name"; exit 1; }
            done
        else
            "$genpage" "${genargs[@]}" $check "$page" || { say "bench: datesort-genpage failed on $name"; exit 1; }
        fi
    fi
    base=$(basename "$page")
    if [ "$feed" = batch ]; then
        bytes=$(cat "$page"/* | wc -c)
    else
        bytes=$(stat -c %s "$page")
    fi
    mib=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
    rounds=$runs
    ((bytes >= 1048576)) || ((rounds >= 21)) || rounds=21

    say "bench: timing $name"
    make_cmds ''
    take_times t "$name"
    same=''
    if [ -n "$before" ]; then
        if [ "$feed" = batch ]; then
            same=$(diff -r -q "$outn" "$outb" >/dev/null && echo same || echo DIFFERENT)
        else
            same=$(cmp -s "$outn/$base" "$outb/$base" && echo same || echo DIFFERENT)
        fi
        [ "$same" = same ] || say "bench: $name: the two programs' outputs differ"
    fi

    # Peak memory with a fresh target.
    take_peaks
    rows+=("$(page_row "$name" "$mib" "$bytes" "${t[0]}" "${t[1]}" "$rss_new" "${t[2]:-}" "$rss_before" "$same")")
    printf '%s %s %s %s %s %s %s\n' "$name" "$mib" "${t[0]}" "${t[1]}" "${t[2]:--}" "$rss_new" "$bytes" >>"$work/facts"

    if [ "${BENCH_PINNED:-1}" != 0 ]; then
        say "bench: timing $name pinned to two cores"
        make_cmds 'taskset -c 0,1 '
        take_times p "$name-pinned"
        take_peaks
        pinned_rows+=("$(page_row "$name" "$mib" "$bytes" "${p[0]}" "${p[1]}" "$rss_new" "${p[2]:-}" "$rss_before" "$same")")
        printf '%s %s %s %s\n' "$name" "${p[0]}" "${p[1]}" "$rss_new" >>"$work/pinned"
    fi

    # Where the time of a conversion goes, on the same page.
    if [ "$name" = "$phase_page" ]; then
        say "bench: the phases of $name"
        "$phases" --runs "$runs" --out "$work" "$page" >"$work/phases-all.md" ||
            { say "bench: datesort-bench-phases failed on $name"; exit 1; }
        if [ "${BENCH_PINNED:-1}" != 0 ]; then
            taskset -c 0,1 "$phases" --runs "$runs" --out "$work" "$page" >"$work/phases-pinned.md" ||
                { say "bench: datesort-bench-phases failed on $name pinned to two cores"; exit 1; }
        fi
    fi

    [ "$gen" = real ] || rm -rf "$page"
    rm -rf "$outn" "$outb" "$outc"
done

# --- A 2.2 GB page under an address-space limit of 3 500 000 KiB -------------------------------------------
limit_rows=()
if [ "$quick" != 1 ] && [[ "big-2.2GB" =~ $only ]]; then
    free_mib=$(df -Pm "$scratch" | awk 'NR == 2 { print $4 }')
    if [ "$free_mib" -lt $((7 * 1024)) ]; then
        limit_rows+=("| 2.2 GB page under ulimit -v 3500000 | skipped: needs 7 GiB free |")
    else
        say "bench: the 2.2 GB page under ulimit -v 3500000"
        page=$work/big-2.2GB.html
        "$genpage" --kind typical --size 2200000000 --line-ends lf "$page"
        for which in new before; do
            prog=$datesort
            [ "$which" = before ] && prog=$before
            [ -n "$prog" ] || continue
            out=$work/out-$which
            mkdir -p "$out"
            limited="ulimit -v 3500000 && $(q "$prog") -q -o $(q "$out") $(q "$page")"
            start=$(date +%s.%N)
            status=$(ran "$limited")
            end=$(date +%s.%N)
            rss=''
            if [ "$status" = ok ]; then
                rm -f "$out/$(basename "$page")"
                rss=$(peak_kib "$limited")
            fi
            limit_rows+=("$(awk -v w="$which" -v s="$status" -v t="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
                -v rss="$rss" -v bytes="$(stat -c %s "$page")" 'BEGIN {
                    printf "| %s | %s | %.2f s |", w, (s == "ok" ? "pass" : "FAIL"), t
                    if (rss != "") printf " %.2f x |", rss * 1024 / bytes; else printf " |"
                }')")
            [ "$which" = new ] && echo "big $status" >>"$work/facts-big"
            rm -rf "$out"
        done
        rm -f "$page"
    fi
fi

# --- Against a plain script of the same job -----------------------------------------------------------------
# What a user would write instead (bench/plain_sort.py: line by line, a regular expression, sorted()), on
# a 16 MiB typical page, timed in the same rounds as the program, on all cores and pinned to two.
script_rows=()
: >"$work/script"
if [[ "plain-script" =~ $only ]]; then
    say "bench: a plain script of the same job, 16 MiB"
    page=$work/plain-script.html
    base=$(basename "$page")
    "$genpage" --kind typical --size 16M --line-ends lf "$page" || { say "bench: datesort-genpage failed"; exit 1; }
    outn=$work/out-new
    outp=$work/out-script
    mkdir -p "$outn" "$outp"
    rounds=$runs
    pins=('')
    [ "${BENCH_PINNED:-1}" = 0 ] || pins+=('taskset -c 0,1 ')
    for pin in "${pins[@]}"; do
        cores='all cores' short=all
        [ -z "$pin" ] || cores='two cores' short=two
        names=(new script)
        cmds=("${pin}$(q "$datesort") -q -o $(q "$outn") $(q "$page")"
            "${pin}/usr/bin/python3 $(q "$root/bench/plain_sort.py") $(q "$page") $(q "$outp/$base")")
        preps=("rm -f $(q "$outn/$base")" "rm -f $(q "$outp/$base")")
        take_times s "script${pin:+-pinned}"
        script_rows+=("$(awk -v w="$cores" -v n="${s[0]}" -v p="${s[1]}" \
            'BEGIN { printf "| %s | %.4f s | %.4f s | %.0f x faster |", w, n, p, p / n }')")
        echo "$short ${s[0]} ${s[1]}" >>"$work/script"
    done
    rm -rf "$page" "$outn" "$outp"
fi

# --- Report ------------------------------------------------------------------------------------------------
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] || commit+=" with uncommitted changes"
hdr_before=''
[ -n "$before" ] && hdr_before=' before | before / cat |'
pages_header() {
    echo "| page | MiB | cat | datesort | datesort / cat |$hdr_before datesort per MiB | datesort peak RSS / page |${before:+ before peak RSS / page | same output |}"
    echo "|---|---:|---:|---:|---:|${before:+---:|---:|}---:|---:|${before:+---:|---|}"
}

# The targets: each measured row against its own, met or missed. Time targets are wall time over cat's
# (typical pages of 256 MiB and more on all cores and on two, the pathological ones and the real page on all
# cores; the batch against cp on both); every page's peak memory is held to 1.15 x its size; the plain
# script's row is a figure with no target.
targets() {
    awk -v pinfile="$work/pinned" -v bigfile="$work/facts-big" -v skipfile="$work/skipped" \
        -v scriptfile="$work/script" '
        function verdict(ok) { return ok ? "met" : "missed" }
        # The wall-time target of a page over cat on all cores (pinned: on two), or 0 for none.
        function limit(p, pinned) {
            # A page replaced in its own place is flushed before the rename, which cat never does.
            if (p ~ /-own-place$/) return 0
            if (p ~ /^typical-(256MiB|1GiB)/) return pinned ? 2.5 : 1.2
            if (p ~ /^batch-2000x/) return pinned ? 2 : 1.3
            if (pinned) return 0
            if (p == "typical-16MiB-lf") return 1.3
            if (p ~ /^(same-date|decreasing|trap-lines|blank)-64MiB$/) return 2
            if (p ~ /^(traps|trap-lines|same-date|decreasing|no-date|blank)-/ || p ~ /^organ-pipe-[0-9]+MiB$/) return 3
            if (p ~ /^real-/) return 1.3
            return 0
        }
        function row(p, cores, r, m,   t) {
            t = limit(p, cores == "two")
            printf "| %s | %s | %.2f x cat | %s | %s | %.2f x | <= 1.15 x | %s |\n", p, cores, r,
                t ? sprintf("<= %.1f x", t) : "none", t ? verdict(r <= t) : "-", m, verdict(m <= 1.15)
        }
        BEGIN {
            while ((getline line < pinfile) > 0) {
                split(line, f, " "); pin[f[1]] = f[2] / f[3]; pinrss[f[1]] = f[4]
            }
            while ((getline line < bigfile) > 0) { split(line, f, " "); big = f[2] }
            print "| row | cores | wall time | target | | peak RSS / page | target | |"
            print "|---|---|---:|---|---|---:|---|---|"
        }
        {
            ratio = $3 / $4; permib[$1] = 1000 * $3 / $2
            row($1, "all", ratio, $6 * 1024 / $7)
            if (($1 in pin) && limit($1, 1)) row($1, "two", pin[$1], pinrss[$1] * 1024 / $7)
        }
        END {
            while ((getline line < skipfile) > 0) {
                split(line, f, " "); sub(/^[^ ]+ /, "", line)
                printf "| %s | | skipped: %s | | | | | |\n", f[1], line
            }
            while ((getline line < scriptfile) > 0) {
                split(line, f, " ")
                printf "| plain script, 16 MiB | %s | %.0f x faster than the script | none | - | | | |\n",
                    f[1], f[3] / f[2]
            }
            if (("typical-16MiB-lf" in permib) && ("typical-1GiB-lf" in permib)) {
                g = permib["typical-1GiB-lf"] / permib["typical-16MiB-lf"]
                printf "| time per MiB, 1 GiB against 16 MiB | all | %.2f x (%.2f against %.2f ms) | <= 1.2 x | %s | | | |\n",
                    g, permib["typical-1GiB-lf"], permib["typical-16MiB-lf"], verdict(g <= 1.2)
            }
            if (big != "")
                printf "| 2.2 GB page under ulimit -v 3500000 | all | %s | converts | %s | | | |\n",
                    big == "ok" ? "converts" : "fails", verdict(big == "ok")
        }' "$work/facts"
}

{
    echo "Machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); load average" \
        "$load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end; $(date -u '+%Y-%m-%d %H:%M') UTC;" \
        "commit $commit."
    echo "Programs: datesort = ${datesort#"$root/"}${before:+, before = $before}; $runs rotating rounds per row" \
        "(21 for pages under 1 MiB) after one warmup, fresh targets, medians; peak RSS with a fresh target."
    echo
    echo "All cores:"
    echo
    pages_header
    printf '%s\n' "${rows[@]}"
    if ((${#pinned_rows[@]} > 0)); then
        echo
        echo "Pinned to two cores (taskset -c 0,1 on every program of each command):"
        echo
        pages_header
        printf '%s\n' "${pinned_rows[@]}"
    fi
    if ((${#limit_rows[@]} > 0)); then
        echo
        echo "A 2.2 GB typical page under ulimit -v 3500000 (KiB of address space):"
        echo
        echo "| program | converts | wall | peak RSS / page |"
        echo "|---|---|---:|---:|"
        printf '%s\n' "${limit_rows[@]}"
    fi
    if ((${#script_rows[@]} > 0)); then
        echo
        echo "Against a plain Python script of the same job (bench/plain_sort.py), a 16 MiB typical page:"
        echo
        echo "| cores | datesort | script | datesort against the script |"
        echo "|---|---:|---:|---:|"
        printf '%s\n' "${script_rows[@]}"
    fi
    echo
    echo "### Where the time goes"
    echo
    if [ -s "$work/phases-all.md" ]; then
        echo "All cores. $(cat "$work/phases-all.md")"
        if [ -s "$work/phases-pinned.md" ]; then
            echo
            echo "Pinned to two cores (taskset -c 0,1). $(cat "$work/phases-pinned.md")"
        fi
    else
        echo "Not measured: the page $phase_page was not in this run."
    fi
    echo
    echo "### Targets"
    echo
    targets
} | tee "$results"
