#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset) and runs each of them, side by side, for a bounded time.
# Exits non-zero when any target reports a finding; the input that did it stays in the target's findings
# folder and can be replayed without libFuzzer (the command is printed).
#
#   FUZZ_SECONDS    seconds per target (default 60)
#   FUZZ_TARGETS    which targets (default: reader date_line convert)
#   FUZZ_BUILD_DIR  build folder (default: build/fuzz); the work folder is its subfolder work/
#   FUZZ_JOBS       parallel build jobs (default 6)
#   FUZZ_INSTANCES  fuzzer processes per target, sharing its corpus (default 1)
#
# Seeds: the committed seeds in fuzz/seeds/, the fixtures in tests/data/ and, when the folder exists, the
# real pages in ../shared/corpus/real/ (DATESORT_REAL_CORPUS), copied into the work folder on every run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-reader date_line convert}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-6}
instances=${FUZZ_INSTANCES:-1}
# The build's corpus folder when CTest runs this; by hand, the shared corpus beside the checkout.
real=${DATESORT_REAL_CORPUS:-$root/../shared/corpus/real}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: skipped: clang++ is not installed (scripts/install-deps.sh installs clang and libclang-rt-dev)" >&2
    exit 77
fi

cd "$root"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target datesort_fuzz -j "$jobs" >/dev/null

# Input size per target: one line for the date lines, a page for the others.
max_len() {
    case "$1" in
    date_line) echo 1024 ;;
    reader) echo 8192 ;;
    *) echo 8192 ;;
    esac
}

pages=()
[ -d tests/data ] && pages+=(tests/data)
if [ -d "$real" ]; then
    pages+=("$real")
else
    echo "fuzz: $real is missing; seeding without the real pages"
fi

work=$build/work
for t in $targets; do
    dir=$work/$t
    rm -rf "$dir/seeds" "$dir/findings" "$dir"/log*.txt
    mkdir -p "$dir/corpus" "$dir/seeds" "$dir/findings"
    [ -d "fuzz/seeds/$t" ] && cp fuzz/seeds/"$t"/* "$dir/seeds/"
    for folder in ${pages[@]+"${pages[@]}"}; do
        find "$folder" -maxdepth 1 -type f -name '*.htm*' -print0 | while IFS= read -r -d '' page; do
            name=$(basename "$page")
            if [ "$t" = date_line ]; then
                # Each line that names a month is a seed of its own.
                grep -aiE 'january|february|march|april|may|june|july|august|september|october|november|december' \
                    "$page" | head -n 200 | split -l 1 -a 4 - "$dir/seeds/$name." || true
            else
                cp "$page" "$dir/seeds/$name"
            fi
        done
    done
done

echo "fuzz: running ${targets// /, } for $seconds s each ($instances process(es) a target)"
declare -A pids
for t in $targets; do
    dir=$work/$t
    pids[$t]=""
    for ((i = 1; i <= instances; i++)); do
        log=$dir/log.txt
        ((instances > 1)) && log=$dir/log.$i.txt
        "$build/fuzz/datesort_fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 \
            -rss_limit_mb=2048 -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
            -artifact_prefix="$dir/findings/" "$dir/corpus" "$dir/seeds" >"$log" 2>&1 &
        pids[$t]+=" $!"
    done
done

failed=0
for t in $targets; do
    dir=$work/$t
    status=0
    for pid in ${pids[$t]}; do
        wait "$pid" || status=$?
    done
    # The executions of every process of the target, added up.
    runs=$(cat "$dir"/log*.txt | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n }')
    findings=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | sort)
    if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
        failed=1
        echo "fuzz: $t: FINDING after ${runs:-?} runs (exit $status); logs: $dir/log*.txt"
        cat "$dir"/log*.txt | grep -E 'fuzz check failed|ERROR:|SUMMARY:' | head -n 5 | sed 's/^/    /'
        for f in $findings; do
            echo "    reproduce: $build/fuzz/datesort_replay_$t $f"
        done
    else
        echo "fuzz: $t: ${runs:-?} runs, no finding"
    fi
done
exit "$failed"
