#!/usr/bin/env bash
# End-to-end pass in the real window: vespin-desktop under Xvfb with a throw-away HOME, driven by
# WebKitWebDriver, against a fresh local study service on the port of config/local.json.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/host/vespin-desktop ] || { echo "window-e2e: build/host/vespin-desktop not built" >&2; exit 1; }
command -v WebKitWebDriver >/dev/null || { echo "window-e2e: WebKitWebDriver missing (scripts/install-deps.sh)" >&2; exit 1; }

if [ -z "${WINDOW_E2E_IN_XVFB:-}" ]; then
  export WINDOW_E2E_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

tmp=$(mktemp -d /tmp/dozuzo-window-e2e.XXXXXX)
trap 'rm -rf "$tmp" 2>/dev/null || true' EXIT
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config \
  XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# npm's cache and Playwright's own files stay where they are for the real user.
export npm_config_cache=${npm_config_cache:-/root/.npm}
runner=()
command -v dbus-launch >/dev/null && runner=(dbus-launch --exit-with-session)
"${runner[@]}" npx playwright test -c e2e/window/playwright.config.ts "$@"
