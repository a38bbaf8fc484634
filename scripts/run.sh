#!/usr/bin/env bash
# Installs what is missing, builds Folivant and starts it in the current folder (which becomes
# its default output folder).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target Folivant
exec "$top/build/app/Folivant" "$@"
