#!/usr/bin/env bash
# Fails when a file in src/ includes a layer above its own. Layers, lowest first:
# platform < model < engine < remote, ui, web < app. The front-ends (remote, ui, web) reach the
# engine through engine/Operations.h, never engine/Engine.h. Usage: check_layers.sh [src-dir]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
rank() {
  case "$1" in
    platform) echo 1 ;; model) echo 2 ;; engine) echo 3 ;; remote | ui | web) echo 4 ;; app) echo 5 ;;
    *) echo 0 ;;
  esac
}
bad=0
while IFS= read -r file; do
  own=${file#"$src"/}
  own=${own%%/*}
  own_rank=$(rank "$own")
  [ "$own_rank" = 0 ] && continue
  while IFS= read -r layer; do
    if [ "$(rank "$layer")" -gt "$own_rank" ] || { [ "$(rank "$layer")" = "$own_rank" ] && [ "$layer" != "$own" ]; }; then
      echo "${file#"$src"/} includes $layer/ (a layer above or beside $own/)"
      bad=1
    fi
  done < <(grep -oE '^#include "[a-z]+/' "$file" | sed -E 's/#include "([a-z]+)\//\1/' | sort -u)
  if [ "$own_rank" = 4 ] && grep -q '^#include "engine/Engine.h"' "$file"; then
    echo "${file#"$src"/} includes engine/Engine.h (a front-end calls engine/Operations.h)"
    bad=1
  fi
done < <(find "$src" -mindepth 2 -name '*.h' -o -mindepth 2 -name '*.cpp' | sort)
[ "$bad" = 0 ] && echo "layers: every include points down"
exit "$bad"
