#!/usr/bin/env bash
# Packs a one-page hello world into the default host of a build and prints the size of the packed executable,
# with the host's own size and where its debugging data is kept.
#   packed_size.sh BUILD_DIR
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir "$WORK/hello"
printf '<!DOCTYPE html><title>Hello</title><h1>Hello, world</h1>\n' >"$WORK/hello/index.html"
"$BUILD/lanternfold-pack" init "$WORK/hello" >/dev/null
mkdir "$WORK/out"
"$BUILD/lanternfold-pack" build "$WORK/hello/hello.web" -o "$WORK/out/" >/dev/null

echo "packed hello world: $(stat -c %s "$WORK/out/hello") bytes"
echo "host: $(stat -c %s "$BUILD/lanternfold") bytes"
if [ -f "$BUILD/lanternfold.debug" ]; then
  echo "debugging data: $BUILD/lanternfold.debug ($(stat -c %s "$BUILD/lanternfold.debug") bytes)"
else
  echo "debugging data: inside the host (no lanternfold.debug)"
fi
