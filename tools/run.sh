#!/usr/bin/env bash
# Installs what building and running need (not the test packages), builds the tool and
# starts it in the directory this script was called from, so that a relative input-file
# argument names a file there. Extra arguments go to the tool.
# OXR_VENDOR_ID=0x1234 sets the family's USB vendor id for the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/vendor_id.sh"
vendor_id=$(cd "$root" && resolve_vendor_id)
"$root/tools/install_deps.sh" run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOXR_BUILD_TESTS=OFF \
  -DOXR_VENDOR_ID="$vendor_id"
cmake --build "$root/build/release"
if [ "$vendor_id" = "$OXR_PLACEHOLDER_VENDOR_ID" ]; then
  cat >&2 <<NOTE

Note: this build carries the placeholder vendor id $vendor_id, so the device list will
stay empty with real devices. Build with the vendor id of your devices:
    OXR_VENDOR_ID=0x1234 $0
(the value is kept for later runs), and give your user access to them once:
    OXR_VENDOR_ID=0x1234 $root/tools/install_udev_rule.sh

NOTE
fi
exec "$root/build/release/oxr03_configure" "$@"
