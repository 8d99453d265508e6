#!/bin/sh
# Part 1 of a library's move to UTF-16: write the old library (moved aside
# under its backup name) as SQL text. Leaves no file under the library's name.
#   $1  the old library (the backup)
#   $2  the SQL text to write
set -eu
backup=$1
dump=$2
[ -f "$backup" ] || { echo "no library at $backup" >&2; exit 1; }
sqlite3 -bail "$backup" .dump > "$dump.tmp"
mv "$dump.tmp" "$dump"
echo "dumped $backup"
