#!/usr/bin/env bash
# Checks the desktop files and the Debian packages of a release build folder:
#   packaging/check.sh BUILD_DIR
# validates the desktop entry, the AppStream data and the service unit, builds both packages
# (cpack), runs lintian on them (no error allowed), unpacks them into a scratch root and runs
# both programs' --version from there, and checks under Xvfb that the window's class is the
# desktop entry's StartupWMClass. Prints one "ok:" line per check; exits non-zero on the first
# failure.
set -euo pipefail
build=$(cd "${1:?usage: packaging/check.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
id=net.creellog.Creel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ok() { echo "ok: $*"; }
fail() { echo "packaging/check.sh: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack could not build the packages"
version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/\1/p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
debs=("$build"/creel_"$version"-*_*.deb "$build"/creel-feedbackd_"$version"-*_*.deb)
for deb in "${debs[@]}"; do [[ -f $deb ]] || fail "cpack made no $deb"; done
ok "packages: ${debs[*]##*/}"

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

# Both programs from the unpacked tree, with no display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/creel" --version) \
  || fail "creel --version failed"
[[ $out == "creel $version" ]] || fail "creel --version said '$out', not 'creel $version'"
ok "$out"
out=$("$root/usr/bin/creel-feedbackd" --version) || fail "creel-feedbackd --version failed"
[[ $out == "creel-feedbackd $version" ]] \
  || fail "creel-feedbackd --version said '$out', not 'creel-feedbackd $version'"
ok "$out"

# The window's class (WM_CLASS) is what the desktop entry names.
if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null; then
  wmclass=$(sed -n 's/^StartupWMClass=//p' "$apps/$id.desktop")
  mkdir -m 700 "$scratch/run" "$scratch/data"
  seen=$(XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run QT_QPA_PLATFORM=xcb \
    timeout 60 xvfb-run -a bash -c '
      "$1" >/dev/null 2>&1 & app=$!
      for _ in $(seq 100); do
        line=$(xwininfo -root -tree 2>/dev/null | grep -m1 "390x800") && break
        sleep 0.1
      done
      kill "$app"; wait "$app" 2>/dev/null
      echo "$line"' _ "$root/usr/bin/creel") || true
  [[ $seen == *"\"$wmclass\")"* ]] || fail "the window's class is not $wmclass: '$seen'"
  ok "window class $wmclass"
fi
