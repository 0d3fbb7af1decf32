#!/usr/bin/env bash
# Runs one lexer case: the lexdump program on the case's script files in a
# scratch folder, comparing standard output, standard error and the exit code.
#
# A case is a folder:
#   work/       script files copied into the scratch folder
#   make-input  a bash script run in the scratch folder to write more files
#   args        lexdump's arguments, one per line (default: input); -n and -r
#               are described in tests/support/lexdump.cpp
#   stdout      expected standard output
#   stderr      expected standard error (default: empty)
#   rc          expected exit code (default 0)
set -u
case_dir=$(cd "$1" && pwd)
lexdump=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -d "$case_dir/work" ] && cp -r "$case_dir/work/." "$tmp/"
if [ -f "$case_dir/make-input" ]; then
  (cd "$tmp" && bash "$case_dir/make-input") || { echo "make-input failed"; exit 1; }
fi
args=(input)
[ -f "$case_dir/args" ] && mapfile -t args < "$case_dir/args"

(cd "$tmp" && env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$lexdump" "${args[@]}" \
  >"$tmp/.stdout" 2>"$tmp/.stderr" </dev/null)
echo $? >"$tmp/.rc"

status=0
check() {  # name expected-file actual-file
  if ! cmp -s "$2" "$3"; then
    echo "--- $1 differs (expected, actual):"
    diff -a "$2" "$3" | head -n 60
    status=1
  fi
}
check stdout "$case_dir/stdout" "$tmp/.stdout"
if [ -f "$case_dir/stderr" ]; then check stderr "$case_dir/stderr" "$tmp/.stderr"; else check stderr /dev/null "$tmp/.stderr"; fi
if [ -f "$case_dir/rc" ]; then check rc "$case_dir/rc" "$tmp/.rc"; else echo 0 >"$tmp/.rc0"; check rc "$tmp/.rc0" "$tmp/.rc"; fi
exit $status
