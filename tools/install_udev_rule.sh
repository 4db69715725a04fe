#!/usr/bin/env bash
# Installs the udev rule that lets the user at the seat open the family's devices (Linux
# only; needs root, through sudo). Uses the vendor id of tools/run.sh's build, or
# OXR_VENDOR_ID=0x1234 from the environment. Replug the devices afterwards.
#
#   tools/install_udev_rule.sh [--yes] [--print]
#     --print  write the rule to standard output and install nothing
#     --yes    install a rule for the placeholder vendor id without asking
#              (so does OXR_ACCEPT_PLACEHOLDER_VENDOR_ID=1)
#
# OXR_UDEV_RULES_DIR names another directory to install into (default /etc/udev/rules.d,
# the one for rules of the machine's administrator; udev is reloaded only for that one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/vendor_id.sh"

print_only=0
accept_placeholder=${OXR_ACCEPT_PLACEHOLDER_VENDOR_ID:-0}
for arg in "$@"; do
  case "$arg" in
    --print) print_only=1 ;;
    --yes) accept_placeholder=1 ;;
    *) echo "usage: $0 [--yes] [--print]" >&2; exit 2 ;;
  esac
done

vendor_id=$(cd "$root" && resolve_vendor_id)
hex=${vendor_id#0x}
rule=$(sed "s/@VENDOR_ID@/$hex/" "$root/packaging/70-oxr-updater.rules.in")
if [ $print_only -eq 1 ]; then
  printf '%s\n' "$rule"
  exit 0
fi

system_dir=/etc/udev/rules.d
rules_dir=${OXR_UDEV_RULES_DIR:-$system_dir}
target=$rules_dir/70-oxr-updater.rules

if [ "$vendor_id" = "$OXR_PLACEHOLDER_VENDOR_ID" ] && [ "$accept_placeholder" != 1 ]; then
  cat >&2 <<WARNING
Warning: the vendor id is the project's placeholder $vendor_id. No device of the family
has it: a rule for it gives access to nothing of yours, and to whatever device some
maker has given that id. Set the real one instead: OXR_VENDOR_ID=0x1234 $0
WARNING
  if [ ! -t 0 ]; then
    echo "Not installed: no terminal to confirm on (pass --yes to install it all the same)." >&2
    exit 1
  fi
  read -r -p "Install the rule for $vendor_id all the same? [y/N] " answer
  case "$answer" in
    [yY] | [yY][eE][sS]) ;;
    *) echo "Not installed." >&2; exit 1 ;;
  esac
fi

sudo=""
if [ "$(id -u)" -ne 0 ] && [ "$rules_dir" = "$system_dir" ]; then sudo="sudo"; fi
printf '%s\n' "$rule" | $sudo tee "$target" >/dev/null
if [ "$rules_dir" = "$system_dir" ]; then
  $sudo udevadm control --reload-rules
  $sudo udevadm trigger --subsystem-match=hidraw
fi
echo "Installed $target for vendor id $vendor_id"
