#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there: the program,
# the udev rule for the build's vendor id (the family's product ids only), the desktop
# entry and the icon; then the rule that tools/install_udev_rule.sh writes for a given
# vendor id, and its refusal of the placeholder id without a terminal.
#
#   install_test.sh <cmake> <build dir> <source dir> <vendor id of the build, 4 hex digits>
set -uo pipefail
cmake=$1 build=$2 source=$3 vendor=$4
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

if ! "$cmake" --install "$build" --prefix "$prefix/usr" > "$prefix/install.log" 2>&1; then
  cat "$prefix/install.log" >&2
  fail "cmake --install"
fi

[ -x "$prefix/usr/bin/oxr03_configure" ] || fail "bin/oxr03_configure is not installed as a program"

# The product ids the scan enumerates, as udev writes them (four lower-case hex digits).
ids=$(sed -n 's/.*SCAN_PRODUCT_IDS\[\] = {\([0-9, ]*\)}.*/\1/p' "$source/app/device_scan.h" | tr -d ' ' | tr ',' '\n')
[ -n "$ids" ] || fail "the scan's product ids are not found in app/device_scan.h"
expected_products=$(for id in $ids; do printf '%04x\n' "$id"; done | sort)

# Checks one rule text: one line per product id of the family, each for the vendor id
# and the hidraw subsystem, nothing that matches the vendor alone, no placeholder left.
check_rule() {
  local what=$1 text=$2 vendor_hex=$3
  local rules products
  rules=$(printf '%s\n' "$text" | grep -v '^[[:space:]]*#' | grep -v '^[[:space:]]*$')
  if printf '%s\n' "$text" | grep -q '@'; then fail "$what: an unfilled @...@ field"; fi
  products=$(printf '%s\n' "$rules" | sed -n 's/.*ATTRS{idProduct}=="\([0-9a-f]\{4\}\)".*/\1/p' | sort)
  [ "$products" = "$expected_products" ] || fail "$what: product ids [$(echo $products)], expected [$(echo $expected_products)]"
  while IFS= read -r line; do
    case "$line" in
      'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="'"$vendor_hex"'", ATTRS{idProduct}=="'????'", MODE="0660", GROUP="plugdev", TAG+="uaccess"') ;;
      *) fail "$what: unexpected rule line: $line" ;;
    esac
  done <<< "$rules"
}

rule_file="$prefix/usr/lib/udev/rules.d/70-oxr-updater.rules"
if [ -f "$rule_file" ]; then
  check_rule "installed rule" "$(cat "$rule_file")" "$vendor"
else
  fail "lib/udev/rules.d/70-oxr-updater.rules is not installed"
fi

desktop="$prefix/usr/share/applications/oxr03_configure.desktop"
if [ -f "$desktop" ]; then
  for entry in '[Desktop Entry]' 'Type=Application' 'Exec=oxr03_configure' 'Icon=oxr03_configure' 'Terminal=false'; do
    grep -qxF "$entry" "$desktop" || fail "desktop entry lacks $entry"
  done
  grep -q '^Name=.' "$desktop" || fail "desktop entry has no name"
else
  fail "share/applications/oxr03_configure.desktop is not installed"
fi

icon="$prefix/usr/share/icons/hicolor/48x48/apps/oxr03_configure.png"
if [ -f "$icon" ]; then
  # PNG signature, then the IHDR chunk with a width and a height of 48.
  header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
  [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "the icon is not a PNG file"
  [ "${header:24:8}" = 49484452 ] || fail "the icon has no IHDR chunk first"
  [ "${header:32:16}" = 0000003000000030 ] || fail "the icon is not 48x48"
else
  fail "share/icons/hicolor/48x48/apps/oxr03_configure.png is not installed"
fi

# The script that installs the rule on a machine, for a given vendor id.
check_rule "install_udev_rule.sh --print for 0x1234" \
  "$(OXR_VENDOR_ID=0x1234 "$source/tools/install_udev_rule.sh" --print)" 1234
check_rule "install_udev_rule.sh --print for 4660" \
  "$(OXR_VENDOR_ID=4660 "$source/tools/install_udev_rule.sh" --print)" 1234

rules_dir="$prefix/rules.d"
mkdir -p "$rules_dir"
if OXR_VENDOR_ID=0x1234 OXR_UDEV_RULES_DIR="$rules_dir" "$source/tools/install_udev_rule.sh" < /dev/null > /dev/null; then
  check_rule "rule installed for 0x1234" "$(cat "$rules_dir/70-oxr-updater.rules")" 1234
else
  fail "install_udev_rule.sh did not install the rule for 0x1234"
fi
rm -f "$rules_dir/70-oxr-updater.rules"
if OXR_VENDOR_ID=0xFFF0 OXR_UDEV_RULES_DIR="$rules_dir" "$source/tools/install_udev_rule.sh" < /dev/null > /dev/null 2>&1; then
  fail "install_udev_rule.sh installed the placeholder's rule without a confirmation"
fi
[ ! -e "$rules_dir/70-oxr-updater.rules" ] || fail "the refused placeholder rule was written"
if OXR_VENDOR_ID=0xFFF0 OXR_UDEV_RULES_DIR="$rules_dir" "$source/tools/install_udev_rule.sh" --yes < /dev/null > /dev/null 2>&1; then
  check_rule "placeholder rule installed with --yes" "$(cat "$rules_dir/70-oxr-updater.rules")" fff0
else
  fail "install_udev_rule.sh --yes did not install the placeholder's rule"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed files and udev rules as expected"
