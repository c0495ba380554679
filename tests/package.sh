#!/usr/bin/env bash
# Checks a built .deb: its metadata and file list, the unpacked binary on the
# installed examples (reports compared byte for byte with the fixtures of the
# same name), the installed manual page rendered with warnings on, and, with
# --page, the browser page installed as built.
#
#   package.sh --deb PATH --fixtures DIR [--page PATH]
set -uo pipefail

deb= fixtures= webpage=
while (($#)); do
  case $1 in
    --deb) deb=$(realpath "$2"); shift 2 ;;
    --fixtures) fixtures=$(realpath "$2"); shift 2 ;;
    --page) webpage=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -f $deb && -d $fixtures ]] || { echo "usage: $0 --deb PATH --fixtures DIR" >&2; exit 2; }

passed=0 failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == depkeeper ]] && ok || bad "Package is '$(field Package)'"
[[ $(field Section) == utils ]] && ok || bad "Section is '$(field Section)'"
[[ $(field Depends) == *libstdc++6* && $(field Depends) == *libc6* ]] && ok ||
  bad "Depends is '$(field Depends)'"
[[ -n $(field Description) && -n $(field Maintainer) ]] && ok || bad "no Description or Maintainer"

# Exactly these files, nothing more (no tests, no static library).
want=$(printf '%s\n' ./usr/bin/depkeeper ./usr/bin/depkeeper-explain \
  ./usr/share/man/man1/depkeeper.1 ./usr/share/man/man1/depkeeper-explain.1 \
  ./usr/share/doc/depkeeper/examples/{lost,ring,textbook}.txt \
  ${webpage:+./usr/share/doc/depkeeper/depkeeper.html} | sort)
have=$(dpkg -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
[[ $have == "$want" ]] && ok || bad "package files differ: $(diff <(echo "$want") <(echo "$have"))"

# The unpacked binary on every installed example.
root=$work/root
dpkg -x "$deb" "$root" || { bad "dpkg -x failed"; echo "$passed passed, $failed failed"; exit 1; }
exe=$root/usr/bin/depkeeper
for in in "$root"/usr/share/doc/depkeeper/examples/*.txt; do
  name=$(basename "$in" .txt)
  expected=$fixtures/$name.expected
  [[ -f $expected ]] || { bad "$name: no fixture $expected"; continue; }
  "$exe" "$in" "$work/$name.out" 2>"$work/stderr"
  rc=$?
  if [[ $rc == 0 && ! -s $work/stderr ]] && cmp -s "$work/$name.out" "$expected"; then
    ok
  else
    bad "$name: status $rc, stderr '$(cat "$work/stderr")', $(diff "$expected" "$work/$name.out" | head -5)"
  fi
done

# The browser page, byte for byte as built.
if [[ -n $webpage ]]; then
  cmp -s "$webpage" "$root/usr/share/doc/depkeeper/depkeeper.html" && ok ||
    bad "the page differs from $webpage"
fi

# The unpacked depkeeper-explain on every installed example that has an
# expected explanation.
for in in "$root"/usr/share/doc/depkeeper/examples/*.txt; do
  name=$(basename "$in" .txt)
  expected=$fixtures/explain/$name.text
  [[ -f $expected ]] || continue
  "$root/usr/bin/depkeeper-explain" "$in" >"$work/$name.text" 2>"$work/stderr"
  rc=$?
  if [[ $rc == 0 && ! -s $work/stderr ]] && cmp -s "$work/$name.text" "$expected"; then
    ok
  else
    bad "explain $name: status $rc, $(diff "$expected" "$work/$name.text" | head -5)"
  fi
done

# The manual pages: no warnings from groff or man, and they render their sections.
explainpage=$root/usr/share/man/man1/depkeeper-explain.1
groff -man -ww -z "$explainpage" 2>"$work/groff.err"
[[ $? == 0 && ! -s $work/groff.err ]] && ok || bad "groff on depkeeper-explain.1: $(cat "$work/groff.err")"
MANWIDTH=80 man --warnings -l "$explainpage" >"$work/man.txt" 2>"$work/man.err"
[[ $? == 0 && ! -s $work/man.err ]] && grep -qx "JSON OUTPUT" "$work/man.txt" && ok ||
  bad "man -l depkeeper-explain.1: $(cat "$work/man.err")"
# The manual page: no warnings from groff or man, and it renders its sections.
page=$root/usr/share/man/man1/depkeeper.1
groff -man -ww -z "$page" 2>"$work/groff.err"
[[ $? == 0 && ! -s $work/groff.err ]] && ok || bad "groff: $(cat "$work/groff.err")"
MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
[[ $? == 0 && ! -s $work/man.err ]] && ok || bad "man -l: $(cat "$work/man.err")"
missing=
for section in NAME SYNOPSIS DESCRIPTION "INPUT FORMAT" "REPORT FORMAT" "EXIT STATUS" \
  DIAGNOSTICS EXAMPLES; do
  grep -qx "$section" "$work/man.txt" || missing+=" $section"
done
[[ -z $missing ]] && ok || bad "man page lacks:$missing"

echo "$passed passed, $failed failed"
((failed == 0))
