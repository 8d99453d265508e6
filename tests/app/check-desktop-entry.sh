#!/usr/bin/env bash
# The installed application has what a desktop's menu needs: a valid desktop
# entry that starts the installed program, and its icon in the hicolor theme.
#   check-desktop-entry.sh BUILD
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A prefix with a space: the entry's program must still be one argument.
prefix="$work/a prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/kestrani.desktop"
[[ -f "$entry" ]] || { echo "no desktop entry at $entry"; exit 1; }
desktop-file-validate "$entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
expected="\"$prefix/bin/kestrani\""
[[ "$exec_line" == "$expected" ]] || { echo "Exec=$exec_line, expected $expected"; exit 1; }
[[ -x "$prefix/bin/kestrani" && "$(readlink -f "$prefix/bin/kestrani")" == "$(readlink -f "$prefix/lib/kestrani/kestrani")" ]] \
  || { echo "$prefix/bin/kestrani does not lead to the installed program"; exit 1; }
[[ "$(sed -n 's/^Icon=//p' "$entry")" == kestrani ]] || { echo "the entry names another icon"; exit 1; }
for icon in scalable/apps/kestrani.svg 48x48/apps/kestrani.png 128x128/apps/kestrani.png; do
  [[ -s "$prefix/share/icons/hicolor/$icon" ]] || { echo "no icon $icon"; exit 1; }
done
echo "desktop entry and icons installed under $prefix"
