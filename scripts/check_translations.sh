#!/usr/bin/env bash
# The translation check: runs lupdate over the program's sources into a scratch copy of every
# catalogue (translations/creel_<language>.ts) and fails when lupdate finds a text shown on screen
# that the catalogue does not translate yet (unfinished) or a translation whose text is no longer
# in the sources (vanished or obsolete), listing each of them.
#   --update   writes lupdate's result into the catalogues instead (the new texts come in
#              unfinished, for a translator to fill in; vanished ones are dropped).
# The sources are those that name texts: screens/, host/ and app/.
set -euo pipefail
cd "$(dirname "$0")/.."

lupdate=${CREEL_LUPDATE:-}
if [[ -z $lupdate ]]; then
  for candidate in lupdate lupdate-qt6 /usr/lib/qt6/bin/lupdate; do
    if command -v "$candidate" >/dev/null 2>&1; then
      lupdate=$(command -v "$candidate")
      break
    fi
  done
fi
if [[ -z $lupdate ]]; then
  echo "check_translations: lupdate not found (Debian: qt6-l10n-tools)" >&2
  exit 1
fi

# host::Tr and host::TrArgs are the plain markers, host::TrCount the plural one, host::TrAs a
# text with a disambiguation.
options=(-silent -locations none -no-ui-lines -no-sort -extensions cpp,h
         -tr-function-alias "QT_TR_NOOP+=Tr,QT_TR_NOOP+=TrArgs,QT_TR_N_NOOP+=TrCount,tr+=TrAs"
         -source-language zh_CN)
sources=(screens host app)

update=0
[[ ${1:-} == --update ]] && update=1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for ts in translations/creel_*.ts; do
  language=$(basename "$ts" .ts)
  language=${language#creel_}
  if [[ $update -eq 1 ]]; then
    "$lupdate" "${options[@]}" -target-language "$language" -no-obsolete "${sources[@]}" -ts "$ts"
    continue
  fi
  copy="$scratch/$(basename "$ts")"
  cp "$ts" "$copy"
  "$lupdate" "${options[@]}" -target-language "$language" "${sources[@]}" -ts "$copy" >/dev/null
  # Each message on one line: its type and its source text.
  report=$(python3 - "$copy" <<'PY'
import sys
import xml.etree.ElementTree as ET
for context in ET.parse(sys.argv[1]).getroot().iter("context"):
    name = context.findtext("name")
    for message in context.iter("message"):
        translation = message.find("translation")
        kind = translation.get("type") if translation is not None else "unfinished"
        if kind in ("unfinished", "vanished", "obsolete"):
            what = "not translated" if kind == "unfinished" else "no longer in the sources"
            print(f"{what} [{name}]: {message.findtext('source')}")
PY
)
  if [[ -n $report ]]; then
    echo "check_translations: $ts is not in line with the sources:" >&2
    echo "$report" >&2
    status=1
  fi
done
if [[ $status -eq 0 && $update -eq 0 ]]; then
  echo "check_translations: every catalogue translates every text shown, and nothing else"
fi
exit "$status"
