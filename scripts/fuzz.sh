#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own tree and runs each over its seed corpus.
#   bash scripts/fuzz.sh                    each target 60 s
#   VISTREL_FUZZ_SECONDS=5 bash scripts/fuzz.sh
#                                           what CI runs: every target built, a few seconds each
#   VISTREL_FUZZ_SECONDS=1800 bash scripts/fuzz.sh [name...]
#                                           a longer run, of the named targets only (e.g. catalogue)
#   VISTREL_FUZZ_SEED=1                     the same mutations on every run (CI: a finding shows up in a
#                                           longer local run first instead of turning one CI run red)
# New inputs a run finds go to <build>/corpus/<name>, the seeds in fuzz/corpus/<name> stay as they are;
# a crash leaves its input as <build>/crash-* and stops the script. make_seed_corpus (built with every
# target) writes the seeds anew: <build>/fuzz/make_seed_corpus . fuzz/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${VISTREL_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${VISTREL_JOBS:-$(nproc)}
SECONDS_EACH=${VISTREL_FUZZ_SECONDS:-60}
SEED_ARGS=()
if [ -n "${VISTREL_FUZZ_SEED:-}" ]; then SEED_ARGS=(-seed="$VISTREL_FUZZ_SEED"); fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_FUZZ=ON \
    -DVISTREL_TESTS=OFF -DVISTREL_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then NAMES=("$@"); else
    mapfile -t NAMES < <(cd fuzz && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||')
fi
cmake --build "$BUILD" -j "$JOBS" --target "${NAMES[@]/%/_fuzz}" make_seed_corpus
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ROOT=$PWD
for name in "${NAMES[@]}"; do
    # Every target starts from valid files: without them a short run never gets past the first checks.
    if [ -z "$(ls -A "fuzz/corpus/$name" 2>/dev/null)" ]; then
        echo "fuzz/corpus/$name: no seeds for $name (make_seed_corpus writes them)" >&2
        exit 1
    fi
    mkdir -p "$BUILD/corpus/$name"
    seeds=("$ROOT/fuzz/corpus/$name")
    echo "== $name (${SECONDS_EACH} s)"
    (cd "$BUILD" && "./fuzz/${name}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=4096 \
        "${SEED_ARGS[@]}" -print_final_stats=1 "corpus/$name" "${seeds[@]}")
done
