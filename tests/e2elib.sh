# Shared by the end-to-end scripts: their options, a scratch folder, running
# the binary and counting the cases. Source it with the script's arguments:
#
#   source e2elib.sh --exe PATH --fixtures DIR [--runner CMD] [--crlf]
#
# --runner runs the binary through another program (e.g. wine); --crlf expects
# CR LF line ends in what the binary writes.

exe= fixtures= runner= crlf=0
while (($#)); do
  case $1 in
    --exe) exe=$(realpath "$2"); shift 2 ;;
    --fixtures) fixtures=$(realpath "$2"); shift 2 ;;
    --runner) runner=$2; shift 2 ;;
    --crlf) crlf=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -n $exe && -n $fixtures ]] || { echo "usage: $0 --exe PATH --fixtures DIR" >&2; exit 2; }

passed=0 failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the binary in the current folder; sets rc and leaves stdout/stderr in files.
run() {
  $runner "$exe" "$@" >"$work/stdout" 2>"$work/stderr"
  rc=$?
}

# Turns LF into the platform line end the binary writes.
lineends() {
  if ((crlf)); then sed 's/$/\r/'; else cat; fi
}

ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }
# check NAME COMMAND...: counts the case as passed when the command succeeds.
check() { local name=$1; shift; if "$@"; then ok; else bad "$name"; fi; }

# expect NAME RC STDERR-TEXT [STDOUT-FILE]: checks the status, the exact
# standard error and the standard output (empty, or the given file's bytes) of
# the last run; counts a failure, and leaves counting a pass to the caller.
expect() {
  local name=$1 want_rc=$2 want_err=$3 want_out=${4:-/dev/null}
  if [[ $rc != "$want_rc" ]]; then bad "$name: status $rc, expected $want_rc"; return 1; fi
  if ! cmp -s "$work/stderr" <(printf '%s' "$want_err"); then
    bad "$name: stderr was $(od -c "$work/stderr" | head -5)"; return 1
  fi
  if ! cmp -s "$work/stdout" "$want_out"; then
    bad "$name: stdout differs: $(diff "$want_out" "$work/stdout" | head -10)"; return 1
  fi
  return 0
}

# Ends the script with the counts; fails when any case failed.
finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
