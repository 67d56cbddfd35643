#!/bin/bash
# Canary: the whole output of each program against its recorded SHA-256.
# Usage: golden_digests.sh DIGEST_FILE PLANE_BEACH PARABOLIC_BAY OCEAN_CHANNEL
set -euo pipefail
digests=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for exe in "$@"; do
    program=$(basename "$exe")
    mkdir -p "$work/$program"
    (cd "$work/$program" && "$exe" </dev/null >stdout 2>stderr)
done
cd "$work" && sha256sum --check --strict "$digests"
