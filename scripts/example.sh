#!/usr/bin/env bash
# Installs what is missing, builds keelo and runs the built-in example model
# in ./example-run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)" --target keelo
rm -rf example-run && mkdir -p example-run
cd example-run
../build/keelo template fda_stat_ag33
../build/keelo run fda_stat_ag33/fda_stat_ag33.morl --out-dir out
