#!/usr/bin/env bash
# Installs the Debian packages keelo needs to build and test, only those missing.
# With --fuzz, also the compiler and library of the fuzzing campaigns
# (scripts/fuzz.sh); the tests themselves do not need them.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libpcre2-dev libxlsxwriter-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-openpyxl
  libreoffice-calc-nogui
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-19 libfuzzer-19-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
