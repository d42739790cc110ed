# Sourced by scripts/run and scripts/test: installs the Debian packages that are missing (with
# sudo when not root). Two lists:
#   creel_run_packages   what building and running the app and the feedback server need
#                        (creel_install_run_deps; scripts/run installs only these);
#   creel_test_packages  what the tests, the checks and the packages add on top
#                        (creel_install_test_deps installs both lists; scripts/test).
# One line says what is installed before sudo can ask for a password. When another program holds
# the package manager's lock (an update running in the background), the install waits for it, at
# most CREEL_APT_LOCK_WAIT seconds (300 by default), then fails saying so. On a machine without
# dpkg and apt-get it installs nothing: it lists the packages (their names on Debian 12) and goes
# on, for the build to find their equivalents.
creel_run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev qt6-wayland qt6-translations-l10n qt6-l10n-tools libgl-dev
  libasio-dev libsqlite3-dev libicu-dev libpq-dev
  fonts-wqy-microhei
)
creel_test_packages=(
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils weston
  libsimpleini-dev libinih-dev
  postgresql
  desktop-file-utils appstream lintian systemd dpkg-dev fakeroot
)

# Whether apt-get's error output says that another program holds one of its locks.
creel_apt_lock_busy() {  # creel_apt_lock_busy FILE
  grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock directory|is another process using it' "$1"
}

# Runs apt-get with the given arguments (through sudo when not root); while another program holds
# the package manager's lock it tries again every few seconds, for at most CREEL_APT_LOCK_WAIT
# seconds in all. apt-get's own wait for the dpkg lock takes the same bound.
creel_apt_get() {  # creel_apt_get ARGS...
  local limit=${CREEL_APT_LOCK_WAIT:-300} pause=${CREEL_APT_LOCK_PAUSE:-5}
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  local errors start=$SECONDS said=0 rc left
  errors=$(mktemp)
  while true; do
    rc=0
    left=$((limit - (SECONDS - start)))
    [[ $left -gt 0 ]] || left=0
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$left" "$@" \
      2>"$errors" || rc=$?
    if [[ $rc -eq 0 ]] || ! creel_apt_lock_busy "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$rc"
    fi
    if [[ $((SECONDS - start)) -ge $limit ]]; then
      cat "$errors" >&2
      rm -f "$errors"
      echo "scripts/deps.sh: another program still holds the package manager's lock after" \
        "${limit} s; try again when it has finished" >&2
      return 1
    fi
    if [[ $said -eq 0 ]]; then
      echo "scripts/deps.sh: another program is installing packages; waiting for it (at most ${limit} s)" >&2
      said=1
    fi
    sleep "$pause"
  done
}

# Installs the packages of the lists named that are missing.
creel_install_lists() {  # creel_install_lists WHAT LIST_NAME...
  local what=$1; shift
  local wanted=() missing=() pkg list
  for list in "$@"; do
    local all="$list[@]"
    wanted+=("${!all}")
  done
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "scripts/deps.sh: this machine has no dpkg, so nothing is installed; $what needs these" \
      "Debian 12 packages or their equivalents:" >&2
    echo "  ${wanted[*]}" >&2
    return 0
  fi
  for pkg in "${wanted[@]}"; do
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
  local how=""
  [[ $(id -u) -ne 0 ]] && how=" (through sudo, which may ask for your password)"
  echo "Installing what $what needs$how: ${missing[*]}"
  creel_apt_get update -qq || return
  creel_apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

creel_install_run_deps() { creel_install_lists "building and running Creel" creel_run_packages; }
creel_install_test_deps() {
  creel_install_lists "building and testing Creel" creel_run_packages creel_test_packages
}
# Both lists (the tests' set), under the name earlier scripts call.
creel_install_deps() { creel_install_test_deps; }

# The arm64 stage of scripts/test only: the cross compiler, qemu-user and the arm64 libraries to
# build and link against (Debian's multiarch: the arm64 architecture is added first). libpq's
# development package holds one architecture at a time, so the amd64 one stays and the arm64
# library (libpq5:arm64) sits beside it (cmake/toolchains/aarch64-linux-gnu.cmake uses both).
creel_arm64_packages=(
  crossbuild-essential-arm64 qemu-user-static libc6:arm64
  qt6-base-dev:arm64 qt6-svg-dev:arm64 libgl-dev:arm64 libsqlite3-dev:arm64 libicu-dev:arm64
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
  if [[ $update -eq 1 ]]; then creel_apt_get update -qq || return; fi
  if [[ ${#missing[@]} -gt 0 ]]; then
    # An :arm64 package that cannot stand beside its amd64 twin must fail here, never take the
    # amd64 one (and what depends on it, such as the host's Qt) away: --no-remove.
    if ! creel_apt_get install -y -qq --no-remove --no-install-recommends "${missing[@]}"; then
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
