#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it. Extra arguments go to the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOXR_BUILD_TESTS=OFF
cmake --build build/release
exec build/release/oxr03_configure "$@"
