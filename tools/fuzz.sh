#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, 20 by default). A crash or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXR_FUZZ=ON
cmake --build "$dir" -j "$(nproc)" --target oxr_fuzzers
mkdir -p "$dir/corpus"
status=0
for target in "$dir"/fuzz/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "$dir/corpus/$name"
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=600 -print_final_stats=1 \
       "$dir/corpus/$name" > "$dir/$name.log" 2>&1; then
    tail -40 "$dir/$name.log"
    status=1
  fi
done
[ $status -eq 0 ] && echo "fuzzing: every target ran clean"
exit $status
