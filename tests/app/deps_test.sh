#!/usr/bin/env bash
# The package lists of scripts/deps.sh as a newcomer meets them: scripts/run installs only what
# building and running need (none of the test tools), says so in one line before sudo can ask for
# a password, and waits, boundedly, while another program holds the package manager's lock.
# dpkg-query, apt-get, sudo and id are stand-ins on PATH that record what they were asked.
#   deps_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: deps_test.sh SOURCE_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir "$scratch/bin"
# Nothing is installed.
cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
exit 1
STUB
# apt-get: logs its words; fails with the lock message while $scratch/busy holds a number above 0
# (counting down), or always when it says "always"; "unknown" fails as a missing package would.
cat >"$scratch/bin/apt-get" <<STUB
#!/usr/bin/env bash
echo "apt-get \$*" >>"$scratch/log"
busy=\$(cat "$scratch/busy" 2>/dev/null || echo 0)
if [[ \$busy == always || \$busy -gt 0 ]]; then
  [[ \$busy == always ]] || echo \$((busy - 1)) >"$scratch/busy"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
if [[ \$busy == 0 && -e "$scratch/unknown" ]]; then
  echo "E: Unable to locate package nosuchpackage" >&2
  exit 100
fi
exit 0
STUB
cat >"$scratch/bin/sudo" <<STUB
#!/usr/bin/env bash
echo "sudo" >>"$scratch/log"
exec "\$@"
STUB
cat >"$scratch/bin/id" <<STUB
#!/usr/bin/env bash
cat "$scratch/uid"
STUB
chmod +x "$scratch/bin/"*
echo 0 >"$scratch/uid"

# Runs a function of deps.sh with the stand-ins; its output and the stand-ins' words go to the log.
run() {  # run FUNCTION [VAR=VALUE...]
  local function=$1; shift
  rm -f "$scratch/log"
  env "$@" PATH="$scratch/bin:$PATH" bash -c \
    "source '$source_dir/scripts/deps.sh' && $function" >>"$scratch/log" 2>&1
}
installed() {  # the packages of the last apt-get install, one a line, sorted
  grep '^apt-get .* install ' "$scratch/log" | tail -n 1 | tr ' ' '\n' | grep -vE '^(apt-get|install|-.*|DPkg::.*)$' | sort
}
list() {  # list NAME: a list of deps.sh, one a line, sorted
  bash -c "source '$source_dir/scripts/deps.sh' && printf '%s\n' \"\${$1[@]}\"" | sort
}

# scripts/run installs the run list, all of it and nothing else.
run creel_install_run_deps || fail "creel_install_run_deps failed: $(cat "$scratch/log")"
[[ $(installed) == "$(list creel_run_packages)" ]] ||
  fail "scripts/run installs $(installed | tr '\n' ' '), not the run list"
# None of the test tools is among them, by the lists and by name.
common=$(comm -12 <(list creel_run_packages) <(list creel_test_packages))
[[ -z $common ]] || fail "in both lists: $common"
for tool in clang clang-format libclang-rt-14-dev postgresql weston lintian xvfb xauth \
  libgtest-dev libgmock-dev libbenchmark-dev crossbuild-essential-arm64 qemu-user-static; do
  if installed | grep -qx "$tool"; then fail "scripts/run installs the test tool $tool"; fi
  list creel_test_packages | grep -qx "$tool" || list creel_arm64_packages | grep -qx "$tool" ||
    fail "$tool is in no test list"
done
list creel_run_packages | grep -qx qt6-svg-dev || fail "qt6-svg-dev is not in the run list"
grep -q '^creel_install_run_deps$' "$source_dir/scripts/run" ||
  fail "scripts/run does not call creel_install_run_deps"
if grep -qE 'creel_install_(test_)?deps\b' "$source_dir/scripts/run"; then
  fail "scripts/run installs the test packages"
fi
grep -q '^creel_install_test_deps$' "$source_dir/scripts/test" ||
  fail "scripts/test does not install the test packages"

# scripts/test installs both lists.
run creel_install_test_deps || fail "creel_install_test_deps failed"
[[ $(installed) == "$(sort <(list creel_run_packages) <(list creel_test_packages))" ]] ||
  fail "scripts/test installs $(installed | tr '\n' ' ')"

# As a user: one line names the packages and sudo before the first sudo.
echo 1000 >"$scratch/uid"
run creel_install_run_deps || fail "creel_install_run_deps as a user failed"
first=$(head -n 1 "$scratch/log")
[[ $first == "Installing what building and running Creel needs (through sudo, which may ask for your password): "* ]] ||
  fail "the first line is '$first'"
[[ $(sed -n 2p "$scratch/log") == sudo ]] || fail "sudo does not come right after that line"
echo 0 >"$scratch/uid"

# Another install holds the lock for two tries: the install waits, says so once, and goes through.
echo 2 >"$scratch/busy"
run creel_install_run_deps CREEL_APT_LOCK_PAUSE=0 ||
  fail "the install did not wait for the lock: $(cat "$scratch/log")"
[[ $(grep -c 'waiting for it' "$scratch/log") -eq 1 ]] || fail "no single line says it waits"
[[ $(grep -c '^apt-get .* update' "$scratch/log") -eq 3 ]] || fail "update was not tried three times"
grep -q '^apt-get -o DPkg::Lock::Timeout=[0-9]* install ' "$scratch/log" ||
  fail "apt-get install gets no lock timeout"
# It holds it for good: the install gives up after the bound, saying why.
echo always >"$scratch/busy"
started=$SECONDS
if run creel_install_run_deps CREEL_APT_LOCK_WAIT=1 CREEL_APT_LOCK_PAUSE=0.2; then
  fail "the install went through while the lock was held"
fi
grep -q "still holds the package manager's lock after 1 s" "$scratch/log" ||
  fail "no line says the lock stayed held: $(tail -n 3 "$scratch/log")"
[[ $((SECONDS - started)) -lt 60 ]] || fail "the bounded wait took $((SECONDS - started)) s"
# Any other failure is not waited on.
echo 0 >"$scratch/busy"
touch "$scratch/unknown"
if run creel_install_run_deps CREEL_APT_LOCK_PAUSE=0; then fail "a failed update went through"; fi
[[ $(grep -c '^apt-get ' "$scratch/log") -eq 1 ]] || fail "a failure that is not the lock was retried"

[[ $failures -eq 0 ]] && echo "deps_test: all checks passed"
exit $((failures > 0))
