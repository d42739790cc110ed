#!/usr/bin/env bash
# The glyph check: every character the window can show in a text of its own (the string literals
# of screens/, host/ and app/, and every translation in translations/creel_*.ts) is in the font
# the app package depends on (fonts-wqy-microhei, family "WenQuanYi Micro Hei"), so that a
# machine with only that font draws no empty box in Chinese or in any translation. Lists each
# missing character with where it is written. Exits 77 (skipped) when fontconfig or the font is
# not installed. CREEL_GLYPH_FONT=FILE checks that font file instead (the package's alternative,
# fonts-noto-cjk: NotoSansCJK-Regular.ttc).
set -euo pipefail
cd "$(dirname "$0")/.."

family=${CREEL_GLYPH_FAMILY:-WenQuanYi Micro Hei}
if ! command -v fc-list >/dev/null 2>&1 || ! command -v fc-query >/dev/null 2>&1; then
  echo "check_glyphs: fontconfig's tools are not installed: skipped" >&2
  exit 77
fi
# CREEL_GLYPH_FONT: a font file to check instead (an alternative the package accepts).
font=${CREEL_GLYPH_FONT:-$(fc-list "$family" file | head -n 1 | sed 's/: *$//')}
if [[ -z $font ]]; then
  echo "check_glyphs: the font \"$family\" is not installed: skipped" >&2
  exit 77
fi
# The font's first face (a collection holds several), as fontconfig's ranges of code points.
charset=$(fc-query -i 0 --format='%{charset}' "$font")

python3 - "$charset" <<'PY'
import glob, re, sys
import xml.etree.ElementTree as ET

covered = []
for part in sys.argv[1].split():
    low, _, high = part.partition("-")
    covered.append((int(low, 16), int(high or low, 16)))

def in_font(c):
    code = ord(c)
    return any(low <= code <= high for low, high in covered)

missing = {}  # character -> where it is written (the first place)
literal = re.compile(r'"(?:[^"\\\n]|\\.)*"')
for path in sorted(glob.glob("screens/*.[ch]*") + glob.glob("host/**/*.[ch]*", recursive=True) +
                   glob.glob("app/*.[ch]*")):
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        for text in literal.findall(line):
            for c in text:
                if ord(c) > 0x7E and not in_font(c):
                    missing.setdefault(c, f"{path}:{number}")
for path in sorted(glob.glob("translations/creel_*.ts")):
    for message in ET.parse(path).getroot().iter("message"):
        translation = message.find("translation")
        texts = [translation.text or ""] + [f.text or "" for f in translation.iter("numerusform")]
        for text in texts:
            for c in text:
                if ord(c) > 0x7E and not in_font(c):
                    missing.setdefault(c, f"{path}: {message.findtext('source')}")
if missing:
    print("check_glyphs: characters the font does not draw:", file=sys.stderr)
    for c, where in sorted(missing.items()):
        print(f"  U+{ord(c):04X} {c} ({where})", file=sys.stderr)
    sys.exit(1)
print("check_glyphs: the font draws every character of the window's own texts")
PY
