#!/usr/bin/env bash
# Installs what is missing, builds and starts the main program from the build tree, as an installed
# copy starts: on the user's own settings. The first time it also makes the sample folder, which a
# newcomer's first start opens; files given on the command line are opened instead.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
build/release/tools/kavero-sample "$PWD/build/release/sample" --remember
exec build/release/stage/kavero-notaviser "$@"
