#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it. Extra arguments go to the tool.
# OXR_VENDOR_ID=0x1234 sets the family's USB vendor id for the build.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/vendor_id.sh
vendor_id=$(resolve_vendor_id)
tools/install_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOXR_BUILD_TESTS=OFF \
  -DOXR_VENDOR_ID="$vendor_id"
cmake --build build/release
exec build/release/oxr03_configure "$@"
