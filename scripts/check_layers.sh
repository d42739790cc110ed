#!/usr/bin/env bash
# Checks that every source file includes only what its folder may use: the arrows of the design
# point down, and only host/qt/ and app/ (and their tests and benchmarks) see Qt. Prints each
# include that crosses an arrow and exits 1 when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders its files may include from (its own always).
declare -A allowed=(
  [host]="host"
  [host/qt]="host/qt host"
  [storage/ini]="storage/ini host"
  [storage/sqlite]="storage/sqlite host"
  [diagnostics]="diagnostics host"
  [messaging]="messaging diagnostics host"
  [logbook]="logbook storage/ini host"
  [screens]="screens logbook messaging diagnostics storage/ini storage/sqlite host"
  [server]="server messaging storage/sqlite diagnostics host"
  [app]="app host/qt screens logbook messaging diagnostics storage/ini storage/sqlite host"
)
qt_folders="host/qt app"

# The folder a path belongs to: the longest key of `allowed` that prefixes it.
folder_of() {
  local path=$1 best="" key
  for key in "${!allowed[@]}"; do
    if [[ $path == "$key"/* && ${#key} -gt ${#best} ]]; then best=$key; fi
  done
  printf '%s' "$best"
}

bad=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  [[ -z $from ]] && continue
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%\"*}
    to=$(folder_of "$target")
    [[ -z $to ]] && continue
    ok=0
    for may in ${allowed[$from]}; do [[ $to == "$may" ]] && ok=1; done
    if [[ $ok -eq 0 ]]; then
      echo "$file: includes \"$target\" ($from may not use $to)"
      bad=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
  if ! [[ " $qt_folders " == *" $from "* ]] &&
     grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]+<Q' "$file"; then
    echo "$file: includes Qt ($from may not know Qt)"
    bad=1
  fi
done < <(git ls-files --cached --others --exclude-standard '*.h' '*.cpp')

if [[ $bad -ne 0 ]]; then
  echo "check_layers: includes cross the design's arrows" >&2
  exit 1
fi
echo "check_layers: every include follows the design's arrows"
