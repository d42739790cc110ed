# Sourced by scripts/test and scripts/run: installs the Debian packages the build needs when any
# is missing (with sudo when not root). On a machine without dpkg and apt-get it installs nothing:
# it lists the packages (their names on Debian 12) and goes on, for the build to find their
# equivalents.
creel_packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-wayland libgl-dev libasio-dev libsqlite3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils fonts-wqy-microhei
  libsimpleini-dev libinih-dev
  postgresql libpq-dev
  desktop-file-utils appstream lintian systemd dpkg-dev fakeroot
)

creel_install_deps() {
  local missing=()
  local pkg
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "scripts/deps.sh: this machine has no dpkg, so nothing is installed; the build needs these" \
      "Debian 12 packages or their equivalents:" >&2
    echo "  ${creel_packages[*]}" >&2
    return 0
  fi
  for pkg in "${creel_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "scripts/deps.sh: these packages are missing and this machine has no apt-get to install" \
      "them: ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
