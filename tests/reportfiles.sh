# Helpers for the fault tests, sourced by faultsweep.sh and limits.sh: an old
# report to write over, and the prefix test that the state of a report after
# a failed run is judged by.

# oldreport WANT OLD: writes to OLD a report larger than WANT that ends in the
# other verdict, so that new bytes followed by its rest would look complete.
oldreport() {
  local size verdict='nem fuggosegorzo'
  size=$(stat -c %s "$1")
  [[ $(tail -n 1 "$1") == "$verdict" ]] && verdict=fuggosegorzo
  { yes old,report | head -c $((size + size / 2 + 4096)); printf '\n%s\n' "$verdict"; } >"$2"
}

# isprefix FILE WHOLE: true when FILE is a prefix of WHOLE (an empty file included).
isprefix() {
  local size
  size=$(stat -c %s "$1")
  ((size <= $(stat -c %s "$2"))) && cmp -s -n "$size" "$1" "$2"
}
