#!/bin/sh
# Part 2: fill the new, empty UTF-16 library with the old tables and rows.
# The tables the application made in it are empty; they go first, so that the
# old ones come back with their own column order. Text is stored in the new
# file's encoding as it is read.
#   $1  the new library
#   $2  the SQL text that Part 1 wrote
set -eu
library=$1
dump=$2
[ -f "$library" ] || { echo "no library at $library" >&2; exit 1; }
[ -f "$dump" ] || { echo "no SQL text at $dump" >&2; exit 1; }
drops=$(sqlite3 -bail "$library" "SELECT 'DROP TABLE \"' || replace(name, '\"', '\"\"') || '\";' FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
printf 'BEGIN;\n%s\nCOMMIT;\n' "$drops" | sqlite3 -bail "$library"
sqlite3 -bail "$library" < "$dump"
echo "filled $library"
