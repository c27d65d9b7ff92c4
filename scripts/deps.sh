#!/usr/bin/env bash
# Makes sure the Debian packages that building and testing vespera need are
# installed. As root it installs whatever is missing; as another user it
# prints the exact command to run and fails.
#
#   scripts/deps.sh            the build and test packages
#   scripts/deps.sh bench      also hyperfine and time, for the whole-process benchmarks,
#                              and python3-croniter, for the Python package's comparisons
#   scripts/deps.sh fuzz       also clang and its sanitizer runtimes
#   scripts/deps.sh format     also clang-format 14, for scripts/format.sh
set -euo pipefail

packages=(cmake make g++ binutils pkg-config libre2-dev libcctz-dev libgtest-dev libgmock-dev
          libbenchmark-dev tzdata man-db
          # The Python package: its build, a scratch environment and its tests.
          python3-dev python3-venv python3-pip pybind11-dev python3-pybind11 python3-setuptools
          python3-wheel python3-build python3-pytest python3-hypothesis)
for extra in "$@"; do
  case "$extra" in
    bench) packages+=(hyperfine time python3-croniter) ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    format) packages+=(clang-format-14) ;;
    *) echo "deps.sh: unknown extra '$extra'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

install="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "vespera needs these Debian packages: ${missing[*]}" >&2
  echo "install them as root with:" >&2
  echo "  $install" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
