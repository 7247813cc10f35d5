// Fuzzes the display-list cache: arbitrary bytes are a page's content (and
// the content of a form it may draw); the page is read by the direct reader
// and then twice by the hybrid reader, recording and then replaying. The
// three readings must give the same elements and the same reports. Every
// other input is read from a file, so that a background job records the
// page and the forms, patterns, soft masks and Type 3 glyphs it selects
// while the hybrid reader replays them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "Common/Exception.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/DispCache/HybridReader.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

using namespace kyv;

namespace {

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string Document(const std::string& content) {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] /Resources 6 0 R >>";
  const size_t half = content.size() / 2;
  o[4] = Stream("", content.substr(0, half));
  o[5] = Stream("", content.substr(half));
  o[6] = "<< /Font << /F1 7 0 R /T3 9 0 R >> /XObject << /Fm1 8 0 R /Fm2 11 0 R >> /Pattern << /P0 10 0 R >> "
         "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Properties << /Pr0 << /MCID 1 >> >> "
         "/ExtGState << /G0 << /SMask << /S /Luminosity /G 11 0 R >> /ca 0.5 >> /G1 << /SMask /None >> >> >>";
  o[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  o[8] = Stream("/Subtype /Form /BBox [0 0 10 10] /Resources 6 0 R", content);
  o[9] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
         "/FirstChar 0 /LastChar 255 /Encoding << /Differences [97 /a] >> /CharProcs << /a 8 0 R >> "
         "/Resources 6 0 R >>";
  // A tiling pattern and a transparency group (also a soft mask's group)
  // drawing the same content.
  o[10] = Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources 6 0 R",
                 content);
  o[11] = Stream("/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >> /Resources 6 0 R", content);
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> at;
  for (const auto& [num, body] : o) {
    at[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 12\n0000000000 65535 f \n";
  for (int i = 1; i < 12; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[i]);
    out += line;
  }
  out += "trailer\n<< /Size 12 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void Describe(const PDF::Element& e, std::string& out) {
  char text[64];
  const Common::Matrix2D& m = e.GetCTM();
  std::snprintf(text, sizeof text, "%d#%d %a %a %a %a %a %a", e.GetType(), e.GetSequenceNumber(), m.a, m.b, m.c,
                m.d, m.h, m.v);
  out += text;
  if (const PDF::GState* gs = e.GetGState()) {
    std::snprintf(text, sizeof text, " w%a ca%a size%a", gs->GetLineWidth(), gs->GetFillOpacity(), gs->GetFontSize());
    out += text;
    const PDF::ContentColor& c = gs->GetFillColor();
    for (Int32 i = 0; i < c.GetNumComps(); ++i) {
      std::snprintf(text, sizeof text, " %a", c.Get(i));
      out += text;
    }
    // The font by identity: both readers must name the same object.
    std::snprintf(text, sizeof text, " font%p", static_cast<void*>(gs->GetFontDict()));
    out += text;
  }
  if (e.GetType() == PDF::Element::e_path) {
    for (Int32 i = 0; i < e.GetPointCount(); ++i) {
      std::snprintf(text, sizeof text, " %a", e.GetPathPoints()[i]);
      out += text;
    }
  }
  if (e.GetType() == PDF::Element::e_inline_image && e.GetImageData())
    out.append(reinterpret_cast<const char*>(e.GetImageData()), size_t(e.GetImageDataSize()));
  if (e.GetType() == PDF::Element::e_text && e.GetTextData())
    out.append(reinterpret_cast<const char*>(e.GetTextData()), size_t(e.GetTextDataSize()));
  out += "\n";
}

void ReadLevel(PDF::IElementReader& reader, int& budget, std::string& out) {
  bool smask_done = false;
  while (PDF::Element* e = reader.Next()) {
    if (--budget < 0) return;
    Describe(*e, out);
    const PDF::GState* gs = e->GetGState();
    try {
      if (gs && gs->GetSoftMask() && e->GetType() == PDF::Element::e_path && !smask_done) {
        // Once per level: a mask drawing itself nests only so deep.
        smask_done = true;
        reader.SoftMaskBegin(false);
      } else if (gs && e->GetType() == PDF::Element::e_path && gs->GetFillPattern().IsSet() &&
                 SDF::Obj::IsStream(gs->GetFillPattern().mp_pattern)) {
        reader.PatternBegin(*gs, true, true);
      } else if (e->GetType() == PDF::Element::e_form) {
        SDF::Obj* group = e->GetXObject() ? e->GetXObject()->FindObj("Group") : nullptr;
        if (SDF::Obj::IsDict(group)) {
          reader.GroupFormBegin();
        } else {
          reader.FormBegin();
        }
      } else if (e->GetType() == PDF::Element::e_text && e->GetTextDataSize() > 0) {
        reader.Type3FontBegin(e->GetTextData()[0], 0, 0, reader.GetCurrentResources());
      } else {
        continue;
      }
    } catch (const Common::Exception&) {
      out += "refused\n";
      continue;
    }
    ReadLevel(reader, budget, out);
    reader.End();
  }
}

std::string Read(PDF::IPDFElementReader& reader, SDF::Obj* page) {
  std::string out;
  try {
    reader.Begin(page);
    int budget = 20000;
    ReadLevel(reader, budget, out);
    out += std::to_string(reader.GetErrorCount()) + "\n";
    for (const std::string& e : reader.GetErrors()) out += e + "\n";
    reader.End();
  } catch (const Common::Exception& e) {
    out += std::string("failed: ") + e.GetMessage();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string file = Document(std::string(reinterpret_cast<const char*>(data), size));
  // The file a background job opens again; removed at the end.
  struct TempFile {
    std::string path;
    ~TempFile() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } on_disk;
  if (size % 2 == 0) {
    char name[] = "/tmp/kyv-fuzzdisp-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) {
      on_disk.path = name;
      const bool written = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
      ::close(fd);
      if (!written) return 0;
    }
  }
  try {
    std::unique_ptr<PDF::PDFDoc> opened = on_disk.path.empty()
                                              ? std::make_unique<PDF::PDFDoc>(file.data(), file.size())
                                              : std::make_unique<PDF::PDFDoc>(on_disk.path.c_str());
    PDF::PDFDoc& doc = *opened;
    SDF::Obj* page = doc.GetPage(1).GetSDFObj();
    PDF::ElementReaderImpl direct;
    const std::string parsed = Read(direct, page);
    // Now and then a cache too small for the lists: recordings are dropped
    // half-way and the content is parsed again.
    auto cache = std::make_shared<PDF::DispCache>(size % 7 == 3 ? 2 * PDF::DispCache::Granularity()
                                                               : PDF::DispCache::kDefaultLimit);
    PDF::HybridReader hybrid(cache);
    for (const char* pass : {"recorded", "replayed"}) {
      // The first pass says it reads the page again, which records it at
      // once (a plain reading records only what it opens a third time).
      std::optional<PDF::DrawnAgainScope> again;
      if (std::string(pass) == "recorded") again.emplace();
      const std::string read = Read(hybrid, page);
      if (read == parsed) continue;
      std::fprintf(stderr, "%s reading differs from parsing:\n--- parsed\n%s\n--- %s\n%s\n", pass, parsed.c_str(),
                   pass, read.c_str());
      std::abort();
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
