#!/usr/bin/env bash
# check-example.sh OSTREL MAKE_SAMPLE_DB: runs the example script and -t on a
# fresh sample database and checks that both finish cleanly, that the breadth
# signal was built and traded on, and that the family trade sweep reported its
# runs and wrote its summary and equity files.  Of the database's files only
# the two that the example writes, MYINDEX.qdl and SELTRADE.qdl, may differ
# from the fresh sample's: its [T76] block writes T76.sig byte for byte as the
# sample holds it.
set -u
ostrel=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$2" "$tmp/sample" || { echo "make_sample_db failed"; exit 1; }
cp -r "$tmp/sample/qm" "$tmp/qm"
script="$(cd "$(dirname "$0")" && pwd)/example.ost"
mkdir -p "$tmp/work"
cd "$tmp/work"
out=$(OSTREL_DRIVE="$tmp" TZ=UTC "$ostrel" "$script" -t 2>&1)
rc=$?
status=0
[ $rc = 0 ] || { echo "exit code $rc"; status=1; }
for want in '\qm\MYINDEX.qdl created' 'Vratio     NL     NH' 'Signal Pair Trade history of VFINX/FDRXX using T76' \
            'CorvFamilyTrade history of SELECTS' 'Test complete.'; do
  grep -qF "$want" <<<"$out" || { echo "missing: $want"; status=1; }
done
runs=$(grep -c 'CorvFamilyTrade history of SELECTS' <<<"$out")
[ "$runs" = 4 ] || { echo "family trade runs: $runs, not 4"; status=1; }
grep -qF '<--Averages' ostrel.sum 2>/dev/null || { echo "ostrel.sum missing or unfinished"; status=1; }
[ -s "$tmp/qm/SELTRADE.qdl" ] || { echo "equity file SELTRADE.qdl missing"; status=1; }
while read -r file; do
  cmp -s "$tmp/sample/$file" "$tmp/$file" && continue
  [ "$file" = qm/MYINDEX.qdl ] || [ "$file" = qm/SELTRADE.qdl ] || { echo "changed or written: $file"; status=1; }
done < <({ (cd "$tmp/sample" && find qm -type f); (cd "$tmp" && find qm -type f); } | sort -u)
grep -qF '***' <<<"$out" && { echo "an error was reported"; status=1; }
[ $status = 0 ] || printf '%s\n' "$out"
exit $status
