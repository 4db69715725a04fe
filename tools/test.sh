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
  rm -rf "$dir/gtest-results"
  GTEST_OUTPUT="xml:$PWD/$dir/gtest-results/" xvfb-run -a --server-args="-screen 0 1280x1024x24" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$dir/ctest.log"
}

run_suite build/test
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/test-asan -DOXR_SANITIZE=address,undefined

# The tests whose code runs link and burner threads once more under ThreadSanitizer;
# only their executables are built.
tsan_tests=()
for name in link burner devices settings sim_models; do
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

# The closing lines count test cases over every run above (each stops the script when
# it fails): a ctest run by the reports its test programs wrote (a program that writes
# none, such as a script, counts as one case), the ThreadSanitizer run by the lists of
# its programs.
count_ctest_run() {  # prints "<cases> <programs>" of the ctest run in directory $1
  local dir=$1 programs reports cases
  programs=$(awk '/tests passed, 0 tests failed out of/ {n += $NF} END {print n + 0}' "$dir/ctest.log")
  reports=$(find "$dir/gtest-results" -name '*.xml' 2>/dev/null | wc -l)
  # Each report's tests less its disabled and its skipped ones.
  cases=$(find "$dir/gtest-results" -name '*.xml' -exec cat {} + 2>/dev/null | awk '
    /<testsuites / { match($0, / tests="[0-9]+"/); n += substr($0, RSTART + 8, RLENGTH - 9)
                     match($0, / disabled="[0-9]+"/); n -= substr($0, RSTART + 11, RLENGTH - 12) }
    /<skipped/ { n -= 1 }
    END { print n + 0 }')
  echo $((cases + programs - reports)) "$programs"
}
read -r normal_cases normal_programs < <(count_ctest_run build/test)
read -r asan_cases asan_programs < <(count_ctest_run build/test-asan)
tsan_cases=0
for test in "${tsan_tests[@]}"; do
  listed=$(TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp" "build/test-tsan/tests/$test" --gtest_list_tests | grep -c '^  ' || true)
  tsan_cases=$((tsan_cases + listed))
done
cases=$((normal_cases + asan_cases + tsan_cases))
programs=$((normal_programs + asan_programs + ${#tsan_tests[@]}))
echo "$cases test cases in $programs programs passed (normal build: $normal_cases in $normal_programs," \
  "AddressSanitizer and UndefinedBehaviorSanitizer: $asan_cases in $asan_programs," \
  "ThreadSanitizer: $tsan_cases in ${#tsan_tests[@]})"
echo "summary: $cases passed, 0 failed"
