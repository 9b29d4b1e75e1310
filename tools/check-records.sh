#!/usr/bin/env bash
# Checks that host records are read and written by offset only in base (the
# field views) and the boundary (the decoding): every other layer of src/
# gets native values (docs/architecture.md, "The 32/64-bit split").
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
while IFS= read -r line; do
  echo "$line: a record field read or written outside src/base and src/boundary"
  status=1
done < <(git ls-files 'src/*.cpp' 'src/*.h' | grep -v -E '^src/(base|boundary)/' |
  xargs -r grep -n -E '\b(readField|writeField|fieldAddress)\b' || true)
[ "$status" = 0 ] && echo "records: fields are read and written only in base and the boundary"
exit "$status"
