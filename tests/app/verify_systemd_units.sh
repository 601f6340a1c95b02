#!/bin/sh
# The systemd units of examples/systemd as systemd-analyze verify reads them, the program path
# pointed at the built dabackup. Usage: verify_systemd_units.sh UNITS_DIR DABACKUP
# Exit 77 (skipped) where systemd-analyze is missing.
set -eu
units=$1
program=$2
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
for unit in "$units"/*.service "$units"/*.timer "$units"/*.path; do
  sed "s|/usr/bin/dabackup|$program|g" "$unit" > "$work/$(basename "$unit")"
done
cd "$work"
# A path unit and a timer need their service beside them; every unit is given at once.
XDG_RUNTIME_DIR="$work/run" systemd-analyze --user verify --man=no ./*.service ./*.timer ./*.path
echo "verified: $(ls "$work" | grep -v '^run$' | tr '\n' ' ')"
