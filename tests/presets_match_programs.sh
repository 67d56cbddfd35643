#!/bin/bash
# The presets through the tool against the programs themselves: the same
# result files byte for byte, and the program's standard output as the run
# log console.txt.
# Usage: presets_match_programs.sh LONGWAVE SCENARIOS_DIR PLANE_BEACH PARABOLIC_BAY OCEAN_CHANNEL
set -euo pipefail
longwave=$(realpath "$1")
scenarios=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for exe in "$@"; do
    exe=$(realpath "$exe")
    program=$(basename "$exe")
    mkdir -p "$work/$program"
    (cd "$work/$program" && "$exe" </dev/null >stdout 2>/dev/null)
    "$longwave" run "$scenarios/$program.toml" --out "$work/tool_$program" --quiet
    for file in "$work/$program"/*; do
        name=$(basename "$file")
        [[ $name == stdout ]] && continue
        if ! cmp "$file" "$work/tool_$program/$name"; then
            echo "$program: $name differs from the program's" >&2
            status=1
        fi
    done
    if ! cmp "$work/$program/stdout" "$work/tool_$program/console.txt"; then
        echo "$program: console.txt differs from the program's standard output" >&2
        status=1
    fi
    echo "$program: $(ls "$work/$program" | grep -vc '^stdout$') files and the log compared"
done
exit $status
