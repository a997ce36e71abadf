#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need (only those missing).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n qt6-l10n-tools
  qt6-multimedia-dev libgl-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql libsodium-dev libxss-dev
  libxlsxwriter-dev libminizip-dev
  libbenchmark-dev xvfb xauth pgbouncer pgbackrest pg-auto-failover-cli postgresql-15-auto-failover
  clang libclang-rt-dev
  fonts-wqy-microhei
  python3 unicode-data
  dpkg-dev file lintian
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
