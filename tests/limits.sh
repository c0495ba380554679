#!/usr/bin/env bash
# End-to-end tests of the built binary under hostile conditions: a file-size
# limit, an address-space limit, signals that end it at several moments over a
# larger old report, and an input cut short while it is read.
#
#   limits.sh --exe PATH
#
# Each run must end with status 0 and the exact report, or with status 1 and
# one of the messages, leaving a report that is absent, the old one, or a
# prefix of the right one: never a report that ends in a verdict it did not
# complete. A run ended by a signal may leave the same, nothing else.
set -uo pipefail
. "$(dirname "$0")/reportfiles.sh"

exe=
while (($#)); do
  case $1 in
    --exe) exe=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -n $exe ]] || { echo "usage: $0 --exe PATH" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/depkeeper-limits.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
passed=0 failed=0
sanitized=0
[[ $(ldd "$exe" 2>/dev/null) == *libasan* ]] && sanitized=1

ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }

# Normalised inputs, so that the report is the input, an empty line and the
# verdict: N sub-schemas {aI, bI, cI} and as many dependencies aI,bI->cI; with
# "odd", a last dependency that no sub-schema holds sends it to the engine.
gen() {
  awk -v n="$2" -v odd="${3:-}" 'BEGIN {
    for (i = 0; i < n; i++) printf "a%d,b%d,c%d\n", i, i, i; print ""
    for (i = 0; i < n; i++) printf "a%d,b%d->c%d\n", i, i, i
    if (odd != "") print "a0->z" }' >"$1.txt"
  { cat "$1.txt"; printf '\n%s\n' "$([[ -n ${3:-} ]] && echo 'nem fuggosegorzo' || echo fuggosegorzo)"; } >"$1.want"
}
gen small 12000             # 0.5 MB, one thread
gen large 110000            # 4.7 MB, two threads
gen engine 110000 odd       # 4.7 MB, decided by the engine
gen huge 500000             # 22 MB, two threads

# judge NAME WANT OLD: checks the last run (rc, err, out.txt) against the
# right report WANT and the old report OLD (empty: there was none). A status
# above 128 is a signal, which the caller allows by setting `signalled`.
judge() {
  local name=$1 want=$2 old=$3
  if ((rc == 0)); then
    [[ -z $err ]] || { bad "$name: status 0 with message '$err'"; return; }
    cmp -s out.txt "$want" || { bad "$name: status 0, wrong report"; return; }
    ok
    return
  fi
  if ((rc == 1)); then
    case $err in
      "Input error!" | "Output error!" | "Out of memory!") ;;
      *) bad "$name: status 1 with message '$err'"; return ;;
    esac
  elif ((rc <= 128 || !signalled)); then
    bad "$name: status $rc, message '$(head -c 200 <<<"$err")'"
    return
  fi
  if [[ ! -e out.txt ]] || isprefix out.txt "$want" || { [[ -n $old ]] && cmp -s out.txt "$old"; }; then
    ok
  else
    bad "$name: status $rc '$err', the report is neither the old one nor a prefix of the new ($(stat -c %s out.txt) bytes, ends \"$(tail -n 1 out.txt | cut -c1-30)\")"
  fi
}

# runwith NAME INPUT [old] LIMIT-COMMAND: runs the binary in a shell that
# first sets a limit, and judges the result.
runwith() {
  local name=$1 input=$2 old=
  shift 2
  rm -f out.txt
  if [[ $1 == old ]]; then
    old=$input.old
    oldreport "$input.want" "$old"
    cp "$old" out.txt
    shift
  fi
  err=$(bash -c "$1"' && exec "$0" "$1" out.txt' "$exe" "$input.txt" 2>&1 >/dev/null)
  rc=$?
  signalled=0
  judge "$name" "$input.want" "$old"
}

# File-size limits (blocks of 1024 bytes) below the report's size: the write
# that crosses the limit fails and the run ends with "Output error!"; an old
# report larger than the limit is no excuse to leave a mix.
for input in small large; do
  for blocks in 0 1 100 1000; do
    ((blocks * 1024 < $(stat -c %s $input.want))) || continue
    for old in "" old; do
      runwith "ulimit -f $blocks, $input${old:+ over an old report}" $input $old "ulimit -f $blocks"
      [[ $rc == 1 && $err == "Output error!" ]] ||
        bad "ulimit -f $blocks, $input${old:+ over an old report}: status $rc '$err', expected an output error"
    done
  done
done
runwith "ulimit -f above the report" small "ulimit -f 10000"

# Address-space limits from too little to enough: a run that cannot get its
# memory ends with "Out of memory!". The sanitizers reserve far more address
# space than any limit here allows, so their build is not run this way.
if ((sanitized)); then
  echo "skipped: address-space limits (sanitizer build)"
else
  for input in engine large; do
    outofmemory=0
    for kb in 10000 14000 18000 22000 26000 30000 34000 40000 50000 80000; do
      runwith "ulimit -v $kb, $input" $input "ulimit -v $kb"
      [[ $rc == 1 && $err == "Out of memory!" ]] && outofmemory=1
    done
    ((rc == 0)) || bad "ulimit -v 80000, $input: no complete run with enough memory"
    ((outofmemory)) || bad "ulimit -v, $input: no run ended with \"Out of memory!\""
    runwith "ulimit -v 18000, $input over an old report" $input old "ulimit -v 18000"
  done
fi

# Signals at several moments while a 22 MB report is written over a larger old
# one: the old report, a prefix of the new one or the whole new one remains.
# Job control gives the background runs their own process group, so that they
# do not ignore SIGINT as background commands of a script otherwise do; the
# shell's notes on ended jobs go nowhere from here on.
oldreport huge.want huge.old
set -m
exec 3>&2 2>/dev/null
for signal in KILL TERM INT; do
  for delay in 0 0.01 0.03 0.06 0.1 0.2 0.4; do
    cp huge.old out.txt
    : >"$work/stderr"
    "$exe" huge.txt out.txt 2>"$work/stderr" &
    pid=$!
    sleep "$delay"
    kill -s "$signal" "$pid" 2>/dev/null
    wait "$pid"
    rc=$? err=$(cat "$work/stderr") signalled=1
    judge "SIG$signal after ${delay}s" huge.want huge.old
  done
done
set +m

# The input cut to nothing while it is read: the run ends within seconds, with
# "Input error!" or, when the cut came too late to matter, the whole report;
# a cut before the reading began gives the report of an empty input.
printf '\n\nfuggosegorzo\n' >empty.want
for delay in 0.005 0.02 0.05 0.1; do
  cp huge.txt cut.txt
  rm -f out.txt
  timeout -s KILL 60 "$exe" cut.txt out.txt 2>"$work/stderr" &
  pid=$!
  sleep "$delay"
  : >cut.txt
  cut=$(date +%s%N)
  wait "$pid"
  rc=$? err=$(cat "$work/stderr") signalled=0
  end=$(date +%s%N)
  if ((rc == 0)) && cmp -s out.txt empty.want; then
    ok
  else
    judge "input cut after ${delay}s" huge.want ""
  fi
  if ((rc == 0 || rc == 1)) && [[ $err != "Output error!" && $err != "Out of memory!" ]]; then
    ok
  else
    bad "input cut after ${delay}s: status $rc '$err', expected an input error or the report"
  fi
  # Ten seconds at most from the cut to the end, for a build with checks too.
  if (((end - cut) / 1000000 > 10000)); then
    bad "input cut after ${delay}s: the run went on $(((end - cut) / 1000000)) ms after the cut"
  else
    ok
  fi
done

exec 2>&3 3>&-

echo "$passed passed, $failed failed"
((failed == 0))
