#!/usr/bin/env bash
# check-help-text.sh OSTREL SAMPLE N: saves help text N as the program prints
# it (ostrel -hN > hN.ost) and runs it as a script on a copy of the sample
# database written into the folder SAMPLE; it must end with exit code 0,
# print no error banner and report something beyond the script names.  The
# [ExprFamilyTrade] text (8) trades a family that an earlier block of the run
# keeps with Save(), so a one-block script that keeps it runs first.
#
# Every file of the database is then compared with the sample's: only the
# files that the text is about may differ, and those must be there; all else,
# the breadth signal files T76, T17 and T87 among them, keeps every byte.
# Each report of a trading text must show its first trade within a year of
# its StartDate; a text that hides its trade history (HistoryDays = 0) is
# checked on a second run with that line left out.  A text with an InitPosition
# line runs once more with that line alone uncommented: its report must start
# on the line's date, later than the text's own start.
set -u
ostrel=$(realpath "$1")
sample=$(realpath "$2")
n=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -d "$sample/qm" ] || { echo "no sample database in $2"; exit 1; }
cp -r "$sample/qm" "$tmp/qm"
mkdir -p "$tmp/work"
cd "$tmp/work"
export OSTREL_DRIVE="$tmp" TZ=UTC

# The database files each text writes, under qm; every other text writes none.
case $n in
  1) about=(NAME.qdl) ;;
  3) about=(MYACCT.qdl MYACCTIX.qdl MARGN.qdl) ;;
  11) about=(GRPER.qdl) ;;
  12) about=(GREVAL.qdl) ;;
  *) about=() ;;
esac
# The texts whose blocks trade, and so report trades.
trading=" 6 7 8 9 10 11 12 13 14 15 16 "

"$ostrel" "-h$n" >"h$n.ost" 2>/dev/null || { echo "ostrel -h$n failed"; exit 1; }
scripts=("h$n.ost")
if [ "$n" = 8 ]; then
  printf '[Expression]\nMYFAM = Roc(GROWTH, 60)\nSave(MYFAM)\n' >keep-family.ost
  scripts=(keep-family.ost "h$n.ost")
fi
out=$("$ostrel" "${scripts[@]}" 2>&1)
rc=$?
status=0
[ $rc = 0 ] || { echo "exit code $rc"; status=1; }
grep -qx '\*\{23\}' <<<"$out" && { echo "an error was reported"; status=1; }
[ "$(grep -cv '^Ostrel Version \|^<[^>]*\.ost>$\|^$' <<<"$out")" -gt 0 ] || { echo "nothing was reported"; status=1; }

# Every file before and after, by its path under the drive.
while read -r file; do
  cmp -s "$sample/$file" "$tmp/$file" && continue
  allowed=0
  for name in "${about[@]}"; do [ "$file" = "qm/$name" ] && allowed=1; done
  [ $allowed = 1 ] || { echo "changed or written: $file"; status=1; }
done < <({ (cd "$sample" && find qm -type f); (cd "$tmp" && find qm -type f); } | sort -u)
for name in "${about[@]}"; do [ -f "$tmp/qm/$name" ] || { echo "not written: qm/$name"; status=1; }; done

# The first trade of each report: the earliest buy or sell date of its trade
# history after its StartDate (dates as mm/dd/yy) lies less than a year after it.
first_trades() {
  awk '
    function key(d,  a, y) { split(d, a, "/"); y = a[3] + 0; return (y < 42 ? 2000 + y : 1900 + y) * 10000 + a[1] * 100 + a[2] }
    function close_report() {
      if (start == "") return
      if (first == "") print "no trade after StartDate " start
      else if (key(first) - key(start) >= 10000) print "first trade " first " more than a year after StartDate " start
      start = ""; first = ""
    }
    /^StartDate = / { close_report(); start = $3; table = 0; next }
    start != "" && /^-/ { table = 1; next }
    table && /^$/ { table = 0 }
    table {
      for (i = 1; i <= NF; i++)
        if ($i ~ /^[0-9][0-9]\/[0-9][0-9]\/[0-9][0-9]$/ && key($i) > key(start) && (first == "" || key($i) < key(first))) first = $i
    }
    END { close_report() }'
}
if [[ $trading == *" $n "* ]]; then
  history=$out
  if grep -q '^HistoryDays = 0\b' "h$n.ost"; then
    grep -v '^HistoryDays = 0\b' "h$n.ost" >"h$n-history.ost"
    history=$("$ostrel" "h$n-history.ost" 2>&1)
  fi
  [ "$(grep -c '^StartDate = ' <<<"$history")" -gt 0 ] || { echo "no report with a StartDate"; status=1; }
  late=$(first_trades <<<"$history")
  [ -z "$late" ] || { printf '%s\n' "$late"; status=1; }
fi

init=$(grep -m1 '^;InitPosition = ' "h$n.ost")
if [ -n "$init" ]; then
  date=$(sed 's/^;InitPosition = [^,]*, *\([0-9/]*\).*/\1/' <<<"$init")
  sed 's/^;InitPosition = /InitPosition = /' "h$n.ost" >"h$n-init.ost"
  init_start=$("$ostrel" "${scripts[@]:0:${#scripts[@]}-1}" "h$n-init.ost" 2>&1 | sed -n 's/^StartDate = //p')
  [ "$init_start" = "$date" ] || { echo "with its InitPosition line, StartDate = ${init_start:-none}, not $date"; status=1; }
  grep -qx "StartDate = $date" <<<"$out" && { echo "the text starts on $date without its InitPosition line"; status=1; }
fi

[ $status = 0 ] || { echo "help text $n:"; cat "${scripts[@]}"; echo "its run:"; printf '%s\n' "$out"; }
exit $status
