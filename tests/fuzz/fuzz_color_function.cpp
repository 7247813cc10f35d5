// Fuzzes colour spaces and functions built from PDF object text. The input
// holds up to four objects separated by lines "%%" (objects 1 to 4 of a small
// document, so they may refer to each other); an object whose text contains
// a line "stream" is a stream dictionary followed by its data. Object 1 is
// built as a colour space and as a function; each that builds converts a few
// colours and rows, or evaluates at a few points. Colour management changes
// between off and on every 64 inputs: making the back end is far slower than
// one input. Only the library's own exception may come out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function/Function.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

using namespace kyv;

namespace {

void Exercise(const PDF::ColorSpace& cs, const uint8_t* data, size_t size) {
  const int n = cs.GetComponentNum();
  PDF::ColorPoint color;
  cs.InitColor(color);
  PDF::ColorPoint out;
  cs.Convert2Gray(color, out);
  cs.Convert2RGB(color, out);
  cs.Convert2CMYK(color, out);
  if (n < 1 || n > 32) return;
  PDF::ColorPoint probe;
  probe.SetNumComps(n);
  for (int i = 0; i < n; ++i) probe.Set(i, size ? data[i % size] / 100.0 : 0.5);
  cs.Convert2RGB(probe, out);
  cs.Convert2CMYK(probe, out);
  cs.Convert2Gray(probe, out);
  std::vector<Byte> row(size_t(n) * 8);
  for (size_t i = 0; i < row.size(); ++i) row[i] = size ? data[i % size] : Byte(i);
  std::vector<Byte> dst(8 * 4);
  cs.Convert2Gray(row.data(), row.size(), dst.data());
  cs.Convert2RGB(row.data(), row.size(), dst.data());
  cs.Convert2CMYK(row.data(), row.size(), dst.data());
}

void Exercise(const PDF::Function& f, const uint8_t* data, size_t size) {
  const int m = f.GetInputCardinality();
  const int n = f.GetOutputCardinality();
  std::vector<double> in(size_t(m > 0 ? m : 1));
  std::vector<double> out(size_t(n > 0 ? n : 1));
  for (int k = 0; k < 4; ++k) {
    for (size_t i = 0; i < in.size(); ++i) in[i] = size ? (data[(i + size_t(k)) % size] - 64) / 64.0 : k / 3.0;
    f.Eval(in.data(), out.data());
  }
}

void SetMode(Int32 mode) {
  PDF::SetColorManagementModeValue(mode);
  PDF::ApplyColorManagement();
  CMS::ResetCMS();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned count = 0;
  if (count++ % 64 == 0) {
    SetMode((count / 64) % 2 ? PDF::kColorManagementLittleCMS : PDF::kColorManagementOff);
  }
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    testing::ObjectTextDoc doc(testing::SplitObjectText(input));
    try {
      PDF::ColorSpace cs(doc.Get(1));
      if (cs.GetImpl()) Exercise(cs, data, size);
    } catch (const Common::Exception&) {
    }
    try {
      PDF::Function f(doc.Get(1));
      if (!f.IsNull()) Exercise(f, data, size);
    } catch (const Common::Exception&) {
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
