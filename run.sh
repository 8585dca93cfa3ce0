#!/usr/bin/env bash
# Installs what is missing, builds and starts the main program from the build tree.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/stage/kavero-notaviser "$@"
