#!/usr/bin/env bash
# Sets up, builds (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test through CTest.
# VISTREL_TSAN=1 also builds the threaded tests with ThreadSanitizer in a separate tree and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${VISTREL_BUILD_DIR:-build-test}
JOBS=${VISTREL_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_SANITIZE=ON -DVISTREL_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# Leaks are looked for; tests/lsan.supp names the few that are not ours to fix, each with its reason.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@"
if [ "${VISTREL_TSAN:-0}" = "1" ]; then
    TBUILD=${BUILD}-tsan
    cmake -S . -B "$TBUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_TSAN=ON -DVISTREL_BENCH=OFF >/dev/null
    # Only the tests named in tests/tsan-targets.txt are built and run here: one CTest name a line,
    # followed by the program it runs where the two differ. The long real-time checks (label "long") run
    # once, in the run above.
    mapfile -t LINES < <(grep -v '^\s*\(#\|$\)' tests/tsan-targets.txt 2>/dev/null || true)
    TESTS=()
    TARGETS=()
    for line in "${LINES[@]}"; do
        read -r name program <<<"$line"
        TESTS+=("$name")
        TARGETS+=("${program:-$name}")
    done
    if [ ${#TESTS[@]} -gt 0 ]; then
        cmake --build "$TBUILD" -j "$JOBS" --target "${TARGETS[@]}"
        regex=$(IFS='|'; echo "^(${TESTS[*]})\$")
        TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
            ctest --test-dir "$TBUILD" --output-on-failure -j "$JOBS" -R "$regex" -LE long
    fi
fi
