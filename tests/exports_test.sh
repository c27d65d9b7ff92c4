#!/usr/bin/env bash
# Checks that a shared libvespera exports what its installed headers declare
# and nothing else: every exported name of namespace vespera, and each class
# and namespace it is in, is a word of the headers' code (comments left out).
# Internals that no installed header declares (the quoting of messages, the
# zone tables) stay inside.
#   exports_test.sh LIBRARY INCLUDE_DIR
set -euo pipefail
library=$1 include=$2

code=$(find "$include/vespera" -name '*.hpp' -exec cat {} + | sed 's|//.*||')
declared() { grep -qw -- "$1" <<<"$code"; }

status=0
while IFS= read -r symbol; do
  name=${symbol#typeinfo name for }
  name=${name#typeinfo for }
  name=${name#vtable for }
  [[ $name == vespera::* ]] || continue
  name=${name%%(*}                   # the parameters
  name=${name//\[abi:cxx11\]/}
  name=${name%% const}
  IFS=: read -r -a parts <<<"${name//::/:}"
  for part in "${parts[@]:1}"; do
    part=${part#\~}
    [[ $part == operator* || -z $part ]] && continue
    if ! declared "$part"; then
      echo "exported but declared in no installed header: $symbol" >&2
      status=1
      break
    fi
  done
done < <(nm -D --defined-only -C "$library" | sed 's/^[0-9a-f]* [A-Za-z] //')
exit $status
