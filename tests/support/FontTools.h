#pragma once
// Outside reading of font programs with fontTools, for tests that check the
// compact programs the library generates.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kyv {
namespace testing {

// An interpreter that imports fontTools; empty when none does.
inline std::string FontToolsPython() {
  static const std::string found = [] {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
      const std::string cmd = std::string(python) + " -c 'import fontTools' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) return std::string(python);
    }
    return std::string();
  }();
  return found;
}

// Runs `script` with the arguments and returns what it printed (stdout and
// stderr).
inline std::string RunPython(const std::string& python, const std::string& script,
                             const std::vector<std::string>& args) {
  static int counter = 0;
  const std::string base = "/tmp/kyv-fonttools-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  std::ofstream(base + ".py") << script;
  std::string cmd = python + " '" + base + ".py'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " >'" + base + ".out' 2>&1";
  (void)std::system(cmd.c_str());
  std::ifstream in(base + ".out");
  std::stringstream ss;
  ss << in.rdbuf();
  std::remove((base + ".py").c_str());
  std::remove((base + ".out").c_str());
  return ss.str();
}

// Reads a bare compact font program (argument 1) and prints its ROS, glyph
// count, charset CIDs, and each glyph's bounds and advance; with a TrueType
// file (argument 2) each glyph whose CID is a character of its cmap is
// compared with that character's outline at 1000 units per em, and
// mismatches are printed as "MISMATCH".
inline const char* kCffReport = R"PY(
import io, sys
from fontTools.cffLib import CFFFontSet
from fontTools.pens.boundsPen import BoundsPen
data = open(sys.argv[1], 'rb').read()
cff = CFFFontSet()
cff.decompile(io.BytesIO(data), None)
top = cff[cff.fontNames[0]]
print('NAME', cff.fontNames[0])
print('ROS', '/'.join(str(x) for x in top.ROS))
charset = top.charset
print('GLYPHS', len(charset))
cids = [int(n[3:]) for n in charset[1:]]
print('CHARSET', ' '.join(str(c) for c in cids))
cs = top.CharStrings
ttf = None
if len(sys.argv) > 2:
    from fontTools.ttLib import TTFont
    ttf = TTFont(sys.argv[2])
    gs = ttf.getGlyphSet()
    cmap = ttf.getBestCmap()
    upem = ttf['head'].unitsPerEm
for name in charset:
    pen = BoundsPen(None)
    c = cs[name]
    c.draw(pen)
    print('GLYPH', name, pen.bounds, getattr(c, 'width', None))
    if ttf is not None and name != '.notdef':
        cid = int(name[3:])
        if cid in cmap:
            tpen = BoundsPen(gs)
            gs[cmap[cid]].draw(tpen)
            want = tpen.bounds
            got = pen.bounds
            if (want is None) != (got is None):
                print('MISMATCH', name, want, got)
            elif want is not None:
                scaled = [v * 1000.0 / upem for v in want]
                if max(abs(a - b) for a, b in zip(scaled, got)) > 1.0:
                    print('MISMATCH', name, scaled, got)
print('END')
)PY";

}  // namespace testing
}  // namespace kyv
