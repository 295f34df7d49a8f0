#!/usr/bin/env bash
# Builds the page, then every C++ target (the host embeds the page build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/make-config.sh config/local.json
npx vite build --logLevel warn
cmake -S . -B build -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DDOZUZO_CONFIG="$PWD/config/local.json" >/dev/null
cmake --build build -j"$(nproc)"
