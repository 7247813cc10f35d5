#!/usr/bin/env bash
# The layer check on tiny trees: an upward include and a forbidden cycle fail
# it, an allowed or downward include passes.
set -uo pipefail
check="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0

tree() {  # tree <name>: an empty tree with a header in Common/ and PDF/
  rm -rf "${tmp:?}/$1"
  mkdir -p "$tmp/$1/Common" "$tmp/$1/PDF/Render" "$tmp/$1/SDF" "$tmp/$1/Layout/FlowDocument" \
           "$tmp/$1/Qestra/global" "$tmp/$1/tests"
  echo '#pragma once' > "$tmp/$1/Common/Base.h"
  echo '#pragma once' > "$tmp/$1/PDF/Page.h"
  echo '#pragma once' > "$tmp/$1/Qestra/global/Hyphenator.h"
}
expect() {  # expect <pass|fail> <name> <what>
  if "$check" "$tmp/$2" >"$tmp/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "FAILED: $3: expected the check to $1"; cat "$tmp/out"; status=1
  else
    echo "ok: $3"
  fi
}

tree down
printf '#include "Common/Base.h"\n' > "$tmp/down/PDF/Page.cpp"
printf '#include "PDF/Page.h"\n' > "$tmp/down/tests/PageTest.cpp"
printf '#include "Qestra/global/Hyphenator.h"\n' > "$tmp/down/Layout/FlowDocument/Hyphenator.cpp"
expect pass down "downward includes, a test including anything, the hyphenator allowance"

tree up
printf '#include "PDF/Page.h"\n' > "$tmp/up/Common/Base.cpp"
expect fail up "Common/ including PDF/"

tree beside
printf '#include "../PDF/Page.h"\n' > "$tmp/beside/Common/Base.cpp"
expect fail beside "an upward include written relative to the file"

tree sdf
printf '#include "PDF/Page.h"\n' > "$tmp/sdf/SDF/Doc.cpp"
expect fail sdf "SDF/ including PDF/"

tree core
printf '#include "PDF/Page.h"\n' > "$tmp/core/PDF/Render/Rasterizer.cpp"
expect fail core "the device core including a PDF header"

rooms() {  # rooms <name>: a tree with Office rooms and the binary translator
  tree "$1"
  mkdir -p "$tmp/$1/OOXML/Base" "$tmp/$1/OOXML/Common" "$tmp/$1/OOXML/Word" "$tmp/$1/office_b2x"
  echo '#pragma once' > "$tmp/$1/OOXML/Base/Measure.h"
  echo '#pragma once' > "$tmp/$1/OOXML/Common/Records.h"
  echo '#pragma once' > "$tmp/$1/OOXML/Word/WordConverter.h"
  echo '#pragma once' > "$tmp/$1/office_b2x/Translator.h"
}
rooms roomsdown
printf '#include "OOXML/Common/Records.h"\n#include "OOXML/Base/Measure.h"\n' > "$tmp/roomsdown/OOXML/Word/WordConverter.cpp"
printf '#include "OOXML/Base/Measure.h"\n' > "$tmp/roomsdown/OOXML/Common/Records.cpp"
printf '#include "office_b2x/Translator.h"\n' > "$tmp/roomsdown/OOXML/Base/Measure.cpp"
expect pass roomsdown "a converter room over the shared routines and the base, the base over the translator"

rooms roomsup
printf '#include "OOXML/Word/WordConverter.h"\n' > "$tmp/roomsup/OOXML/Common/Records.cpp"
expect fail roomsup "the shared Office routines including a converter room"

rooms roomsbase
printf '#include "OOXML/Common/Records.h"\n' > "$tmp/roomsbase/OOXML/Base/Measure.cpp"
expect fail roomsbase "the Office base including the shared routines"

rooms translator
printf '#include "OOXML/Word/WordConverter.h"\n' > "$tmp/translator/office_b2x/Translator.cpp"
expect fail translator "the binary translator including a converter"

engine() {  # engine <name>: a tree with the object model and engine modules
  tree "$1"
  mkdir -p "$tmp/$1/Qestra/xqd" "$tmp/$1/Qestra/vadrel2"
  echo '#pragma once' > "$tmp/$1/SDF/Obj.h"
  echo '#pragma once' > "$tmp/$1/Qestra/xqd/xqobj-tovalis.h"
}
engine layer
printf '#include "SDF/Obj.h"\n' > "$tmp/layer/Qestra/xqd/xqobj-tovalis.cpp"
printf '#include "Qestra/xqd/xqobj-tovalis.h"\n' > "$tmp/layer/Qestra/vadrel2/Galley.cpp"
printf '#include "SDF/Obj.h"\n' > "$tmp/layer/tests/GalleyTest.cpp"
printf '#include "SDF/Obj.h"\n' > "$tmp/layer/Qestra/xqd/xqdoc.cpp"
expect pass layer "the object layer and the engine document over the object model, an engine module over the object layer"

engine direct
printf '#include "SDF/Obj.h"\n' > "$tmp/direct/Qestra/vadrel2/Galley.cpp"
expect fail direct "an engine module including the object model itself"

engine directxqd
printf '#include "Qestra/xqd/xqobj-tovalis.h"\n#include "SDF/Obj.h"\n' > "$tmp/directxqd/Qestra/xqd/xqnewmodule.cpp"
expect fail directxqd "a new module beside the object layer including the object model"

tree cycle
printf '#pragma once\n#include "SDF/Name.h"\n' > "$tmp/cycle/SDF/Obj.h"
printf '#pragma once\n#include "SDF/Obj.h"\n' > "$tmp/cycle/SDF/Name.h"
expect fail cycle "SDF/Obj.h and SDF/Name.h including each other"

exit $status
