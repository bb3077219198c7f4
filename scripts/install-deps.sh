#!/usr/bin/env bash
# Installs the Debian packages keelo needs, only those missing.
#
#   scripts/install-deps.sh           building keelo and running the example
#                                     (scripts/example.sh)
#   scripts/install-deps.sh --test    also what the tests and benchmarks need
#                                     (scripts/test.sh)
#   scripts/install-deps.sh --fuzz    also the compiler and library of the
#                                     fuzzing campaigns (scripts/fuzz.sh, which
#                                     builds the tests too)
set -euo pipefail

# libxlsxwriter links with -lz, but libxlsxwriter-dev does not bring
# zlib1g-dev along. libminizip-dev: the audit rewrites parts of the archives
# libxlsxwriter writes (with the same minizip).
build_packages=(
  cmake ninja-build g++ pkg-config
  libpcre2-dev libxlsxwriter-dev zlib1g-dev libminizip-dev libfmt-dev
)
# python3 runs the tests' xlsx reader (openpyxl) and python blocks; LibreOffice
# recalculates the audit workbooks.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-openpyxl
  libreoffice-calc-nogui
)
fuzz_packages=(clang-19 libfuzzer-19-dev)

packages=("${build_packages[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  --fuzz) packages+=("${test_packages[@]}" "${fuzz_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [--test | --fuzz]" >&2
    exit 2
    ;;
esac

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
# Through env: sudo drops the caller's environment.
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
