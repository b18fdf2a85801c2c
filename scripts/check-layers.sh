#!/usr/bin/env bash
# Checks the direction of includes between the layers: each folder may include only from the
# layers below it (platform < engine/storage < engine/table < engine/api < conversion < app;
# tools sit beside app and may also read storage structures directly). Exit 1 on a violation.
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
status=0

# forbid FOLDER PATTERN...: no source under FOLDER may include a path matching a PATTERN.
forbid() {
  local folder="$1"
  shift
  [[ -d "$root/$folder" ]] || return 0
  local pattern
  for pattern in "$@"; do
    local hits
    hits="$(grep -rnE --include='*.h' --include='*.cpp' "^#include [<\"]${pattern}" "$root/$folder" || true)"
    if [[ -n "$hits" ]]; then
      echo "check-layers: $folder must not include $pattern:" >&2
      echo "${hits//$root\//}" >&2
      status=1
    fi
  done
}

forbid platform 'engine/' 'conversion/' 'app/' 'tools/' 'Q[A-Z]'
forbid engine/storage 'engine/table/' 'engine/api/' 'conversion/' 'app/' 'tools/' 'Q[A-Z]'
forbid engine/table 'engine/api/' 'conversion/' 'app/' 'tools/' 'Q[A-Z]'
forbid engine/api 'conversion/' 'app/' 'tools/' 'Q[A-Z]'
forbid conversion 'engine/storage/' 'engine/table/' 'app/' 'tools/' 'Q[A-Z]'
forbid app 'engine/storage/' 'engine/table/' 'tools/'
exit "$status"
