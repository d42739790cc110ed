#!/usr/bin/env bash
# Checks the desktop files and the Debian packages of a release build folder:
#   packaging/check.sh BUILD_DIR [ARCH]
# builds both packages (cpack) and checks that they are for ARCH (a Debian architecture, by
# default this machine's: the packages' Architecture field and every ELF file in them), that
# dpkg-deb reads their fields and contents, runs lintian on them (no error allowed), validates the
# desktop entry, the AppStream data and the service unit, unpacks them into a scratch root and
# runs both programs' --version from there, and checks under Xvfb that the window's class is the
# desktop entry's StartupWMClass. The programs of a cross build run through the build's
# CMAKE_CROSSCOMPILING_EMULATOR. Prints one "ok:" line per check; exits non-zero on the first
# failure.
set -euo pipefail
build=$(cd "${1:?usage: packaging/check.sh BUILD_DIR [ARCH]}" && pwd)
arch=${2:-$(dpkg --print-architecture)}
case $arch in
  amd64) machine='Advanced Micro Devices X86-64' ;;
  arm64) machine=AArch64 ;;
  *) echo "packaging/check.sh: no ELF machine known for the architecture $arch" >&2; exit 1 ;;
esac
id=net.creellog.Creel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ok() { echo "ok: $*"; }
fail() { echo "packaging/check.sh: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack could not build the packages"
version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/\1/p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
debs=("$build"/creel_"$version"-*_"$arch".deb "$build"/creel-feedbackd_"$version"-*_"$arch".deb)
for deb in "${debs[@]}"; do [[ -f $deb ]] || fail "cpack made no $deb"; done
ok "packages: ${debs[*]##*/}"
# The emulator that runs the build's programs, if it is a cross build (words of a command line).
read -r -a emulator <<<"$(sed -nE 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]+=(.*)$/\1/p' \
  "$build/CMakeCache.txt")"

# What dpkg reads: the fields every package has, this architecture, and each program inside.
for deb in "${debs[@]}"; do
  name=$(basename "$deb"); name=${name%%_*}
  dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
  for field in Package Version Architecture Maintainer Description Depends; do
    [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "$name has no $field field"
  done
  [[ $(dpkg-deb -f "$deb" Package) == "$name" ]] || fail "$deb is not the package $name"
  [[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] \
    || fail "$name is for $(dpkg-deb -f "$deb" Architecture), not $arch"
  dpkg-deb --contents "$deb" | grep " \./usr/bin/$name$" >/dev/null \
    || fail "$name holds no /usr/bin/$name"
done
ok "dpkg-deb: fields, architecture $arch and programs of both packages"

# Warnings are shown; an error fails. (A first upload closes no bug: that warning is noise.)
set +e
lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "${debs[@]}" 2>&1 \
  | grep -v '^running with root privileges'
status=${PIPESTATUS[0]}
set -e
[[ $status -eq 0 ]] || fail "lintian found errors"
ok "lintian: no error"

root=$scratch/root
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
# Every ELF file inside (programs, and libraries should there ever be any) is built for $arch.
elves=0
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == '177ELF' ]] || continue
  readelf -h "$file" | grep -E "^ *Machine: *$machine\$" >/dev/null \
    || fail "${file#"$root"} is not built for $arch ($machine)"
  elves=$((elves + 1))
done < <(find "$root" -type f -print0)
[[ $elves -ge 2 ]] || fail "only $elves ELF files in the packages"
ok "$elves ELF files, all $machine"

apps=$root/usr/share/applications
desktop-file-validate "$apps/$id.desktop" || fail "desktop-file-validate refused $id.desktop"
icon=$(sed -n 's/^Icon=//p' "$apps/$id.desktop")
for size in scalable 48x48 64x64 128x128 256x256; do
  compgen -G "$root/usr/share/icons/hicolor/$size/apps/$icon.*" >/dev/null \
    || fail "no $size icon named $icon"
done
ok "desktop entry valid, icon $icon in every size"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null \
  || { appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"; fail "AppStream data refused"; }
ok "AppStream data valid"
# It lists every language Creel speaks: Chinese, its own, and each translation's.
source=$(cd "$(dirname "$0")/.." && pwd)
for ts in "$source"/translations/creel_*.ts zh_CN; do
  lang=${ts##*/creel_}
  lang=${lang%.ts}
  grep -F "<lang percentage=\"100\">$lang</lang>" "$root/usr/share/metainfo/$id.metainfo.xml" \
    >/dev/null || fail "the AppStream data does not list the language $lang"
done
ok "AppStream data lists every language"

# The unit is verified with its ExecStart pointing into the scratch root, and man finds its
# Documentation= page there.
unit=$root/usr/lib/systemd/system/creel-feedbackd.service
mkdir "$scratch/units"
sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$unit" >"$scratch/units/creel-feedbackd.service"
MANPATH=$root/usr/share/man systemd-analyze verify "$scratch/units/creel-feedbackd.service" \
  || fail "systemd-analyze verify refused creel-feedbackd.service"
ok "service unit verified"

for page in creel creel-feedbackd; do
  LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null \
    | grep . && fail "man reports problems in $page(1)"
done
ok "manual pages read without warnings"

# Both programs from the unpacked tree (through the emulator of a cross build), with no display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${emulator[@]}" "$root/usr/bin/creel" \
  --version) \
  || fail "creel --version failed"
[[ $out == "creel $version" ]] || fail "creel --version said '$out', not 'creel $version'"
ok "$out"
out=$("${emulator[@]}" "$root/usr/bin/creel-feedbackd" --version) || fail "creel-feedbackd --version failed"
[[ $out == "creel-feedbackd $version" ]] \
  || fail "creel-feedbackd --version said '$out', not 'creel-feedbackd $version'"
ok "$out"

# The window's class (WM_CLASS) is what the desktop entry names.
if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null; then
  wmclass=$(sed -n 's/^StartupWMClass=//p' "$apps/$id.desktop")
  mkdir -m 700 "$scratch/run" "$scratch/data"
  seen=$(XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run QT_QPA_PLATFORM=xcb \
    timeout 60 xvfb-run -a bash -c '
      "$@" >/dev/null 2>&1 & app=$!
      for _ in $(seq 100); do
        line=$(xwininfo -root -tree 2>/dev/null | grep -m1 "390x800") && break
        sleep 0.1
      done
      kill "$app"; wait "$app" 2>/dev/null
      echo "$line"' _ "${emulator[@]}" "$root/usr/bin/creel") || true
  [[ $seen == *"\"$wmclass\")"* ]] || fail "the window's class is not $wmclass: '$seen'"
  ok "window class $wmclass"
fi
