#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Characters a font lacks, set in another font that shows them: for text
// that goes in where the page's fonts (often subsets) cannot show all of it.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQDoc;

// The fonts chosen for the characters a font lacks, each asked for once.
class XQStandIns {
public:
  explicit XQStandIns(XQDoc* doc) : doc_(doc) {}
  // The font to set ch in for text in `font`: `font` itself when it shows
  // ch (or ch is a blank or a control, which the line draws itself), else a
  // face of the font's name or the installed fonts' nearest that shows it;
  // null when none does. The search's errors are cleared.
  PDF::YzvFont* For(PDF::YzvFont* font, uint32_t ch);

private:
  XQDoc* doc_;
  std::unordered_map<PDF::YzvFont*, std::unordered_map<uint32_t, PDF::YzvFont*>> chosen_;
  int searches_ = 0;
};

// Characters set in a stand-in font, or set in none, for the warnings that
// name them: by font pair, each character once.
struct XQStandInNote {
  std::string face;      // the font that lacks them
  std::string fallback;  // the font they went in with; empty: left out
  std::vector<uint32_t> chars;
};
void xqStandInNote(std::vector<XQStandInNote>* notes, PDF::YzvFont* face, PDF::YzvFont* fallback, uint32_t ch);

// The document's own font of the name, its subset tag and letter case
// aside, composite fonts too (which a look-up of the font list by name
// passes over); null when it has none.
PDF::YzvFont* xqDocFontNamed(XQDoc* doc, const char* name);

// "U+20AC U+2713": the first eight codes, then how many more.
std::string xqStandInCodes(const std::vector<uint32_t>& chars);

}  // namespace kyv::Qestra
