#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build with
# warnings as errors, and a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# The tests that run link and burner threads run a third time under ThreadSanitizer.
# GUI tests need a display: a virtual one is started with xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXR_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  xvfb-run -a --server-args="-screen 0 1280x1024x24" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$dir/ctest.log"
}

run_suite build/test
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/test-asan -DOXR_SANITIZE=address,undefined

# The tests whose code runs link and burner threads once more under ThreadSanitizer;
# only their executables are built.
tsan_tests=()
for name in link burner devices settings; do
  [ -d "tests/$name" ] && tsan_tests+=("test_$name")
done
cmake -S . -B build/test-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXR_WERROR=ON -DOXR_SANITIZE=thread
cmake --build build/test-tsan -j "$jobs" --target "${tsan_tests[@]}"
# Each runs twice: in its own order, and shuffled, so that no test passes only because
# another one started the library's threads before it.
for test in "${tsan_tests[@]}"; do
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" "build/test-tsan/tests/$test"
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" "build/test-tsan/tests/$test" --gtest_shuffle
done

# Every parser of device bytes under libFuzzer for a short, bounded time.
tools/fuzz.sh

# One closing line over every run above (each stops the script when it fails).
passed=$(awk '/tests passed, 0 tests failed out of/ {n += $NF} END {print n + 0}' \
  build/test/ctest.log build/test-asan/ctest.log)
echo "summary: $((passed + ${#tsan_tests[@]})) passed, 0 failed"
