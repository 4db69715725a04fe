#!/usr/bin/env bash
# Installs the udev rule that lets the logged-in user open the family's devices (Linux
# only; needs root through sudo). Uses the vendor id of tools/run.sh's build, or
# OXR_VENDOR_ID=0x1234 from the environment. Replug the devices afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/vendor_id.sh
vendor_id=$(resolve_vendor_id)
hex=${vendor_id#0x}
target=/etc/udev/rules.d/70-oxr-updater.rules
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
sed "s/@VENDOR_ID@/$hex/" packaging/70-oxr-updater.rules.in | $sudo tee "$target" >/dev/null
$sudo udevadm control --reload-rules
$sudo udevadm trigger --subsystem-match=hidraw
echo "Installed $target for vendor id $vendor_id"
