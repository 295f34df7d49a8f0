#!/usr/bin/env bash
# Sets up, builds and runs every test suite; stops at the first failing suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
echo "== C++ format"
git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "== C++ tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"
echo "== type check"
npx vue-tsc --noEmit -p tsconfig.json
echo "== page tests"
npx vitest run
echo "== end-to-end"
npx playwright test
echo "== window smoke test"
scripts/smoke-window.sh
echo "== study pass in the real window"
scripts/window-e2e.sh
echo "== all tests passed"
