#!/usr/bin/env bash
# check-help-text.sh OSTREL SAMPLE N: saves help text N as the program prints
# it (ostrel -hN > hN.ost) and runs it as a script on a copy of the sample
# database written into the folder SAMPLE; it must end with exit code 0,
# print no error banner and report something beyond the script names.  The
# [ExprFamilyTrade] text (8) trades a family that an earlier block of the run
# keeps with Save(), so a one-block script that keeps it runs first.
set -u
ostrel=$(realpath "$1")
n=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -d "$2/qm" ] || { echo "no sample database in $2"; exit 1; }
cp -r "$2/qm" "$tmp/qm"
mkdir -p "$tmp/work"
cd "$tmp/work"
export OSTREL_DRIVE="$tmp" TZ=UTC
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
[ $status = 0 ] || { echo "help text $n:"; cat "${scripts[@]}"; echo "its run:"; printf '%s\n' "$out"; }
exit $status
