#!/usr/bin/env bash
# Window smoke test under Xvfb with a throw-away HOME: the app starts, the embedded page loads,
# an IPC round trip shows in stdout, the screenshot is not blank, the window carries its icons,
# and it refuses to shrink below 1024x650.
# usage: scripts/smoke-window.sh [path/to/vespin-desktop]
set -euo pipefail
cd "$(dirname "$0")/.."
app=$(realpath "${1:-build/host/vespin-desktop}")
[ -x "$app" ] || { echo "smoke: $app not built" >&2; exit 1; }

if [ -z "${SMOKE_IN_XVFB:-}" ]; then
  export SMOKE_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$app"
fi

tmp=$(mktemp -d /tmp/dozuzo-smoke.XXXXXX)
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config \
  XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
log=$tmp/stdout.log
pid=
fail() {
  echo "smoke: FAIL: $*" >&2
  echo "--- app output (last 40 lines) ---" >&2
  tail -n 40 "$log" >&2 || true
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp"; }
}
trap cleanup EXIT

# dbus-launch gives WebKit a session bus (notifications, portals) when available.
runner=()
command -v dbus-launch >/dev/null && runner=(dbus-launch --exit-with-session)
"${runner[@]}" "$app" >"$log" 2>&1 &
pid=$!

wait_for() {  # wait_for SECONDS PATTERN
  local until=$((SECONDS + $1))
  while [ $SECONDS -lt $until ]; do
    grep -qF -- "$2" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the app exited early"
    sleep 0.3
  done
  return 1
}

wait_for 40 "[Host] page loaded: dozuzo://app/index.html" || fail "the page did not load from the embedded table"
echo "smoke: page loaded"

# The page's boot opens the database over IPC and logs it; the host logs its first IPC answer.
if grep -rqs "SQLite Fortress online" dist/assets; then
  wait_for 30 "[Boot] SQLite Fortress online." || fail "the boot did not report the database (IPC round trip)"
  echo "smoke: boot reported the database"
fi
wait_for 30 "[Host] ipc ok" || fail "no IPC round trip seen in stdout"
echo "smoke: IPC round trip ok"

win=$(xdotool search --sync --onlyvisible --name '^DozuzoDori$' | head -n 1)
[ -n "$win" ] || fail "no window titled DozuzoDori"
shot=$tmp/shot.png
colours=1
until=$((SECONDS + 30))
while [ $SECONDS -lt $until ]; do  # the first frames may take a while on a busy machine
  sleep 1
  import -window "$win" "$shot"
  colours=$(identify -format '%k' "$shot")
  [ "$colours" -gt 1 ] && break
done
[ -n "${SMOKE_KEEP_SHOT:-}" ] && cp "$shot" "$SMOKE_KEEP_SHOT"
[ "$colours" -gt 1 ] || fail "the window's screenshot is blank ($colours colour)"
echo "smoke: screenshot has $colours colours"

# The icons come from the embedded table: 32, 64, 128 and 256 pixels square.
icon_sizes=$(xprop -id "$win" -notype 32c _NET_WM_ICON 2>/dev/null | tr -d ' ' | cut -d= -f2 | tr ',' '\n' |
  awk 'BEGIN{i=0} {v[i++]=$1} END{p=0; while (p+1<i) {w=v[p]; h=v[p+1]; printf "%sx%s ", w, h; p+=2+w*h}}')
[ "$icon_sizes" = "32x32 64x64 128x128 256x256 " ] || fail "window icons are '${icon_sizes}', expected 32, 64, 128 and 256"
echo "smoke: window icons ${icon_sizes}"

geometry() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'; }
read -r w h < <(geometry)
[ "$w" -ge 1280 ] && [ "$h" -ge 800 ] || fail "initial size ${w}x${h}, expected 1280x800"
xdotool windowsize "$win" 600 400
sleep 1
read -r w h < <(geometry)
[ "$w" -ge 1024 ] && [ "$h" -ge 650 ] || fail "the window shrank to ${w}x${h} (minimum 1024x650)"
echo "smoke: window stays at ${w}x${h} when asked for 600x400"

kill -0 "$pid" 2>/dev/null || fail "the app died during the test"
echo "smoke: OK"
