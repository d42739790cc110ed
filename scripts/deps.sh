# Sourced by scripts/test and scripts/run: installs the Debian packages the build needs when any
# is missing (with sudo when not root). On a machine without dpkg and apt-get it installs nothing:
# it lists the packages (their names on Debian 12) and goes on, for the build to find their
# equivalents.
creel_packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-wayland libgl-dev libasio-dev libsqlite3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils weston fonts-wqy-microhei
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

# The arm64 stage of scripts/test only: the cross compiler, qemu-user and the arm64 libraries to
# build and link against (Debian's multiarch: the arm64 architecture is added first). libpq's
# development package holds one architecture at a time, so the amd64 one stays and the arm64
# library (libpq5:arm64) sits beside it (cmake/toolchains/aarch64-linux-gnu.cmake uses both).
creel_arm64_packages=(
  crossbuild-essential-arm64 qemu-user-static libc6:arm64
  qt6-base-dev:arm64 libgl-dev:arm64 libsqlite3-dev:arm64 libicu-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64 libpq5:arm64
)

creel_install_arm64_deps() {
  if ! command -v dpkg >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "scripts/deps.sh: the arm64 build needs Debian's multiarch packages (dpkg, apt-get):" \
      "${creel_arm64_packages[*]}" >&2
    return 1
  fi
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  local update=0
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${sudo[@]}" dpkg --add-architecture arm64
    update=1
  fi
  local missing=() pkg
  for pkg in "${creel_arm64_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing for arm64: ${missing[*]}"
    update=1
  fi
  [[ $update -eq 1 ]] && "${apt[@]}" update -qq
  if [[ ${#missing[@]} -gt 0 ]]; then
    # An :arm64 package that cannot stand beside its amd64 twin must fail here, never take the
    # amd64 one (and what depends on it, such as the host's Qt) away: --no-remove.
    if ! "${apt[@]}" install -y -qq --no-remove --no-install-recommends "${missing[@]}"; then
      echo "scripts/deps.sh: the arm64 packages do not install beside the amd64 ones without" \
        "removing some; see apt-get install -s ${missing[*]}" >&2
      return 1
    fi
  fi
  creel_enable_arm64_binfmt
}

# Lets the kernel start arm64 programs through qemu-user, as the qemu-user-static package does on
# a system that runs systemd-binfmt at boot: the tests start the programs they test (the server,
# the app, helper processes), and an emulated program's exec of another arm64 program needs it.
creel_enable_arm64_binfmt() {
  local misc=/proc/sys/fs/binfmt_misc
  [[ -e $misc/qemu-aarch64 ]] && return 0
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  if ! mountpoint -q "$misc"; then
    "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$misc" || true
  fi
  if [[ -x /usr/lib/systemd/systemd-binfmt ]]; then
    "${sudo[@]}" /usr/lib/systemd/systemd-binfmt /usr/lib/binfmt.d/qemu-aarch64.conf || true
  elif command -v update-binfmts >/dev/null 2>&1; then
    "${sudo[@]}" update-binfmts --enable qemu-aarch64 || true
  fi
  if [[ ! -e $misc/qemu-aarch64 ]]; then
    echo "scripts/deps.sh: the kernel does not run arm64 programs through qemu-user" \
      "(binfmt_misc: $misc/qemu-aarch64 is missing and could not be registered)" >&2
    return 1
  fi
}
