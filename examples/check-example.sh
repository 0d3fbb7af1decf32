#!/usr/bin/env bash
# check-example.sh OSTREL MAKE_SAMPLE_DB: runs the example script and -t on a
# fresh sample database and checks that both finish cleanly.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$2" "$tmp" || { echo "make_sample_db failed"; exit 1; }
cd "$(dirname "$0")"
out=$(OSTREL_DRIVE="$tmp" TZ=UTC "$1" example.ost -t 2>&1)
rc=$?
status=0
[ $rc = 0 ] || { echo "exit code $rc"; status=1; }
for want in '\qm\MYINDEX.qdl created' 'Test complete.'; do
  grep -qF "$want" <<<"$out" || { echo "missing: $want"; status=1; }
done
grep -qF '***' <<<"$out" && { echo "an error was reported"; status=1; }
[ $status = 0 ] || printf '%s\n' "$out"
exit $status
