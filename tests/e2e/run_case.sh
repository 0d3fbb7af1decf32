#!/usr/bin/env bash
# Runs one end-to-end case: builds the case's database, runs ostrel on the
# case's arguments in a scratch drive and compares standard output, standard
# error, the exit code and the expected files.
#
# A case is a folder:
#   args      the arguments, one per line (none when absent)
#   db.txt    the database description for mkdb (no database when absent)
#   work/     files copied into the working folder (scripts, reports)
#   env       extra VAR=value lines for the environment
#   faketime  a time for the faketime tool ("2026-12-04 10:05:03"); the case
#             is skipped (exit code 77) where the tool is not installed
#   fsize     the largest file the program may write, in blocks of 1024 bytes
#             (ulimit -f); a write past it fails with "File too large"
#   stdout    expected standard output
#   stderr    expected standard error (default: the version banner alone)
#   rc        expected exit code (default 0)
#   expect/   expected files, at their paths under the drive root
#             (qm/... for the database, work/... for the working folder)
# With OSTREL_UPDATE=1 the outputs are written into the case instead.
set -u
case_dir=$(cd "$1" && pwd)
ostrel=$2
mkdb=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
drive=$tmp/drive
work=$drive/work
mkdir -p "$work"

if [ -f "$case_dir/db.txt" ]; then
  "$mkdb" "$case_dir/db.txt" "$drive" || { echo "mkdb failed"; exit 1; }
fi
[ -d "$case_dir/work" ] && cp -r "$case_dir/work/." "$work/"

args=()
[ -f "$case_dir/args" ] && mapfile -t args < "$case_dir/args"
envs=("TZ=UTC" "OSTREL_DRIVE=$drive" "ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0")
if [ -f "$case_dir/env" ]; then
  while IFS= read -r line; do [ -n "$line" ] && envs+=("$line"); done < "$case_dir/env"
fi
runner=()
if [ -f "$case_dir/faketime" ]; then
  # The sanitizer runtime accepts the preloaded faketime library only with
  # verify_asan_link_order=0 (set above).  Without the tool the case is skipped.
  command -v faketime >/dev/null || { echo "skipped: faketime is not installed"; exit 77; }
  # A frozen clock: the time does not move on while the case runs.
  runner=(faketime -f "$(head -n 1 "$case_dir/faketime")")
fi

run_ostrel() {
  (cd "$work" && env "${envs[@]}" "${runner[@]}" "$ostrel" "${args[@]}" </dev/null)
}
if [ -f "$case_dir/fsize" ]; then
  # Standard output reaches its file through a pipe, so that the limit meets
  # only the files the program writes itself (standard error stays small).  The
  # size signal is ignored, so a write past the limit fails and the run goes on.
  { (ulimit -f "$(head -n 1 "$case_dir/fsize")"; trap '' XFSZ; run_ostrel) 2>"$tmp/stderr"
    echo $? >"$tmp/rc"; } | cat >"$tmp/stdout"
else
  run_ostrel >"$tmp/stdout" 2>"$tmp/stderr"
  echo $? >"$tmp/rc"
fi

if [ "${OSTREL_UPDATE:-0}" = 1 ]; then
  cp "$tmp/stdout" "$case_dir/stdout"
  if [ "$(cat "$tmp/stderr")" = "Ostrel Version 4.4.0.2" ]; then rm -f "$case_dir/stderr"; else cp "$tmp/stderr" "$case_dir/stderr"; fi
  if [ "$(cat "$tmp/rc")" = 0 ]; then rm -f "$case_dir/rc"; else cp "$tmp/rc" "$case_dir/rc"; fi
  if [ -d "$case_dir/expect" ]; then
    (cd "$case_dir/expect" && find . -type f) | while read -r f; do cp "$drive/$f" "$case_dir/expect/$f"; done
  fi
  echo "updated $case_dir"
  exit 0
fi

status=0
check() {  # name expected-file actual-file
  if ! cmp -s "$2" "$3"; then
    echo "--- $1 differs (expected, actual):"
    diff -a "$2" "$3" | head -n 60
    status=1
  fi
}
if [ -f "$case_dir/stdout" ]; then check stdout "$case_dir/stdout" "$tmp/stdout"; else check stdout /dev/null "$tmp/stdout"; fi
if [ -f "$case_dir/stderr" ]; then
  check stderr "$case_dir/stderr" "$tmp/stderr"
else
  printf 'Ostrel Version 4.4.0.2\n' >"$tmp/stderr.default"
  check stderr "$tmp/stderr.default" "$tmp/stderr"
fi
if [ -f "$case_dir/rc" ]; then check rc "$case_dir/rc" "$tmp/rc"; else echo 0 >"$tmp/rc.default"; check rc "$tmp/rc.default" "$tmp/rc"; fi
if [ -d "$case_dir/expect" ]; then
  while read -r f; do
    if [ ! -f "$drive/$f" ]; then echo "--- missing file $f"; status=1; continue; fi
    check "$f" "$case_dir/expect/$f" "$drive/$f"
  done < <(cd "$case_dir/expect" && find . -type f | sed 's|^\./||' | sort)
fi
exit $status
