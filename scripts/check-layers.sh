#!/usr/bin/env bash
# Fails when an include goes against the direction of the layers: a file including a header of a
# layer above its own, conversion/ or app/ reaching below engine/api/, or Qt outside app/.
# Layers, lowest first: platform, engine/storage, engine/table, engine/api, conversion, app.
# tools/ may use every layer but app/ (the inspector reads storage structures directly); tests/,
# bench/ and fuzz/ follow what they test and are checked only for Qt.
set -euo pipefail
cd "$(dirname "$0")/.."

# Includes of engine/storage/ or engine/table/ from conversion/ that stay allowed until
# engine/api/ gives the conversion its own way to them ("file: included header").
allowed_below_api=(
)

rank_of() {
  case "$1" in
    platform/*) echo 0 ;;
    engine/storage/*) echo 1 ;;
    engine/table/*) echo 2 ;;
    engine/api/*) echo 3 ;;
    conversion/*) echo 4 ;;
    app/*) echo 5 ;;
    tools/*) echo 5 ;;
    *) echo -1 ;;
  esac
}

is_allowed() {
  local entry
  for entry in "${allowed_below_api[@]}"; do
    [[ "$entry" == "$1" ]] && return 0
  done
  return 1
}

failures=0
report() {
  echo "layers: $1" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  own=$(rank_of "$file")
  while IFS= read -r line; do
    header=${line#*\"}
    header=${header%%\"*}
    target=$(rank_of "$header")
    (( target < 0 )) && continue
    if [[ "$file" == tools/* ]]; then
      [[ "$header" == app/* ]] && report "$file includes $header (tools do not use the program)"
      continue
    fi
    if (( own >= 0 && target > own )); then
      report "$file includes $header, a layer above its own"
    elif [[ "$file" == conversion/* || "$file" == app/* ]] &&
         [[ "$header" == engine/storage/* || "$header" == engine/table/* ]] &&
         ! is_allowed "$file: $header"; then
      report "$file includes $header (go through engine/api/)"
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  if [[ "$file" != app/* && "$file" != tests/app/* ]] &&
     grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Qt?[A-Z]' "$file"; then
    report "$file includes Qt outside app/"
  fi
done < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.cc')

if (( failures > 0 )); then
  echo "layers: $failures include(s) against the direction of the layers" >&2
  exit 1
fi
