#!/usr/bin/env bash
# Sets everything up, builds, and starts the launcher on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec build/bin/duskmere-launcher
