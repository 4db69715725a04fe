# Sourced by the scripts in tools/: the family's USB vendor id for this build.
# OXR_VENDOR_ID from the environment wins; else the value of an existing build; else the
# project's placeholder. Accepts 0x-prefixed hex or decimal, at most 0xFFFF.

vendor_id_from_cache() {
  local cache=$1
  [ -f "$cache" ] && sed -n 's/^OXR_VENDOR_ID:STRING=//p' "$cache" | head -n 1
}

# The project's placeholder, as resolve_vendor_id prints it: no real device has it.
OXR_PLACEHOLDER_VENDOR_ID=0xfff0

# Prints the vendor id as 0x followed by four hex digits, or fails with a message.
resolve_vendor_id() {
  local value=${OXR_VENDOR_ID:-}
  [ -n "$value" ] || value=$(vendor_id_from_cache build/release/CMakeCache.txt || true)
  [ -n "$value" ] || value=$OXR_PLACEHOLDER_VENDOR_ID
  local number
  if [[ "$value" =~ ^0[xX][0-9a-fA-F]{1,4}$ ]]; then
    number=$((value))
  elif [[ "$value" =~ ^[0-9]{1,5}$ ]] && (( 10#$value <= 0xFFFF )); then
    number=$((10#$value))
  else
    echo "vendor id '$value' is not a 16-bit number (use 0x1234 or 4660)" >&2
    return 1
  fi
  printf '0x%04x\n' "$number"
}
