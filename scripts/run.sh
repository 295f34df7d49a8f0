#!/usr/bin/env bash
# Sets up, builds, starts the local study service and opens the window
# (or serves the page to a browser when no display is available).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cfg=$PWD/config/local.json
port=$(sed -n 's/.*"service_base_url": *"http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$cfg")
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM
if [ -x build/service/dozuzo-service ]; then
  build/service/dozuzo-service --config "$cfg" --data-dir "$data_home/dozuzo-service" --port "$port" &
  pids+=($!)
  sleep 1
  if [ -f "$data_home/dozuzo-service/demo-accounts.json" ]; then
    echo "Sign in with one of the demo accounts in $data_home/dozuzo-service/demo-accounts.json"
  fi
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/host/vespin-desktop
else
  bport=${DOZUZO_BRIDGE_PORT:-8766}
  token=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 32)
  echo "No display available: serving the app to the browser instead."
  echo "Open http://127.0.0.1:${bport}/ in a browser on this machine."
  build/host/dozuzo-bridge --config "$cfg" --port "$bport" --data-dir "$data_home/com.dozuzodori.desktop" \
    --web-root dist --token "$token"
fi
