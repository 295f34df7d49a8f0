#!/usr/bin/env bash
# Writes a configuration file with fresh random secrets, unless it exists.
# usage: make-config.sh OUT [PORT]
set -euo pipefail
out=$1
port=${2:-8765}
[ -f "$out" ] && exit 0
rand() { LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c "$1"; }
mkdir -p "$(dirname "$out")"
umask 077
cat >"$out" <<JSON
{
  "service_base_url": "http://127.0.0.1:${port}",
  "web_host": "dozuzodori.example",
  "cdn_host": "cdn.dozuzodori.example",
  "signing_secret": "$(rand 45)",
  "storage_passphrase": "$(rand 40)",
  "storage_salt": "$(rand 23)",
  "content_salt": "$(rand 25)",
  "support_url": "mailto:support@dozuzodori.example"
}
JSON
