#!/usr/bin/env bash
# The shared library exports exactly the functions its C header declares:
# check-exports.sh HEADER LIBRARY
set -euo pipefail
header=$1 library=$2
# A declaration starts in the first column with its return type and names the function before "(".
declared=$(sed -n 's/^[A-Za-z_][A-Za-z0-9_ *]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$2 == "T" || $2 == "W" { print $3 }' | sed 's/@.*//' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
extra=$(comm -13 <(echo "$declared") <(echo "$exported"))
[[ -n "$missing" ]] && echo "declared but not exported:" $missing
[[ -n "$extra" ]] && echo "exported but not declared:" $extra
[[ -z "$missing" && -z "$extra" ]] || exit 1
echo "$(echo "$declared" | wc -l) functions declared and exported"
