#!/usr/bin/env bash
# Draws res/logo.bmp and res/folivant.ico again from make-pictures.cpp.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -o "$work/make-pictures" "$here/make-pictures.cpp"
"$work/make-pictures" "$here"
