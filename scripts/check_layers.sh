#!/usr/bin/env bash
# Two rules of the source tree, checked from the include lines alone:
#  1. Qt is used only in qt/ folders: a file elsewhere in src/ or tests/ that includes a Qt header
#     (or a header from a qt/ folder) belongs to the plain library and may not.
#  2. An include never points up the layers. From the top: shell, exchange, promo, alerts, engine,
#     history, platform; a folder may include itself and any folder below it.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(shell exchange promo alerts engine history platform)
rank() {
    local i
    for i in "${!layers[@]}"; do
        [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }
    done
    echo -1
}

faults=0
fault() {
    echo "  $1"
    faults=$((faults + 1))
}

while IFS= read -r file; do
    in_qt=0
    [[ $file == */qt/* ]] && in_qt=1
    # src/<layer>/..., tests/<layer>/...; main.cpp and tests/support, programs, bench stand outside.
    top=$(cut -d/ -f2 <<<"$file")
    own=$(rank "$top")
    while IFS= read -r line; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
        if [[ $in_qt -eq 0 && $file != src/main.cpp ]]; then
            if [[ $target =~ ^Q[A-Za-z]*(/|$) || $target =~ ^qt || $target == */qt/* ]]; then
                fault "$file includes $target outside a qt/ folder"
            fi
        fi
        if [[ $file == src/* && $own -ge 0 && $target == */* ]]; then
            other=$(rank "${target%%/*}")
            if [[ $other -ge 0 && $other -lt $own ]]; then
                fault "$file includes $target, a layer above its own"
            fi
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' )

if [[ $faults -gt 0 ]]; then
    echo "Layer check: $faults include(s) break the rules above (scripts/check_layers.sh)."
    exit 1
fi
echo "Layer check: no Qt outside qt/ folders, no include up the layers."
