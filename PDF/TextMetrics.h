#pragma once
// Character positions of text runs: the widths of a font's codes
// and the pen walk over a run's codes with the text state. Fonts read once
// are kept per dictionary, so a page of text looks its widths up without
// parsing the font again.
#include <memory>
#include <unordered_map>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class GState;

class TextMetrics {
public:
  TextMetrics();
  TextMetrics(const TextMetrics&) = delete;
  TextMetrics& operator=(const TextMetrics&) = delete;
  ~TextMetrics();

  // Walks the codes of `data` with the state's font, size, spacing, scale and
  // rise from the pen (x, y), after moving it back by the position
  // adjustment. Appends one (x, y) pair per character to `positions` and, for
  // composite fonts, the byte count of each code to `code_lengths`. Moves the
  // pen to the end and returns the run's advance; `consumed` gets the number
  // of bytes the codes took (more than `size` when the last code is cut).
  double Walk(const GState& gs, const UInt8* data, Int32 size, double pos_adjustment,
              std::vector<double>& positions, std::vector<Int32>& code_lengths, double& x,
              double& y, Int32& consumed);

  // The width of a code of a simple font, in thousandths of text space, as
  // the walk takes it; false for a composite font, whose codes the walk
  // reads through its CMap.
  bool SimpleWidth(SDF::Obj* font_dict, UInt8 code, double& width);

  // The widths of a font's codes, in thousandths of text space.
  struct FontInfo;
  const FontInfo& GetFontInfo(SDF::Obj* font_dict);

  // Drops the cached fonts (a new document or page set).
  void Clear();

private:
  // GetFontInfo's entry, which the walk completes as it goes.
  FontInfo& Info(SDF::Obj* font_dict);
  double WalkVertical(const FontInfo& info, const GState& gs, const UInt8* data, Int32 size,
                      double pos_adjustment, std::vector<double>& positions, std::vector<Int32>& code_lengths,
                      double& x, double& y, Int32& consumed);

  std::unordered_map<SDF::Obj*, std::unique_ptr<FontInfo>> m_fonts;
  // Runs come in long stretches of one font.
  SDF::Obj* mp_last_font = nullptr;
  FontInfo* mp_last_info = nullptr;
};

}  // namespace PDF
}  // namespace kyv
