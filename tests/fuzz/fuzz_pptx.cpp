// A presentation converted from the input and laid out into a null stream.
// An input that starts like a ZIP archive is the whole package; any other
// is split at its first two NUL bytes into a slide, its layout and its
// master, put into a fixed package of two such slides (the second in
// animation mode's reach through a timing node). Every failure must be an
// exception of the common family; a crash, a hang or unbounded memory is a
// finding.
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Presentation/PPTXFile.h"
#include "OOXML/Presentation/Powerpoint2FlowConverter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "PDF/Korvane.h"
#include "support/FuzzBytes.h"

using namespace kyv;

namespace {

constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kCt[] = "application/vnd.openxmlformats-officedocument.presentationml.";
constexpr char kNs[] =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

std::string Package(const std::string& slide, const std::string& layout, const std::string& master) {
  OPC::Package p;
  OPC::Part* main = p.GetRelationships()->CreateRelatedPart(std::string(kRel) + "officeDocument", "ppt/presentation.xml",
                                                            std::string(kCt) + "presentation.main+xml", 1);
  OPC::Part* master_part = main->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "slideMaster", "ppt/slideMasters/slideMaster1.xml", std::string(kCt) + "slideMaster+xml", 1);
  master_part->SetBytes(master.data(), master.size());
  OPC::Part* layout_part = master_part->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "slideLayout", "ppt/slideLayouts/slideLayout1.xml", std::string(kCt) + "slideLayout+xml", 1);
  layout_part->SetBytes(layout.data(), layout.size());
  layout_part->GetRelationships()->AddRelationshipTo(*master_part, StringRef(std::string(kRel) + "slideMaster"),
                                                     StringRef("rId1"));
  std::string ids;
  for (int i = 1; i <= 2; ++i) {
    std::string id;
    OPC::Part* s = main->GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "slide", "ppt/slides/slide" + std::to_string(i) + ".xml", std::string(kCt) + "slide+xml", 1, &id);
    s->SetBytes(slide.data(), slide.size());
    s->GetRelationships()->AddRelationshipTo(*layout_part, StringRef(std::string(kRel) + "slideLayout"), StringRef("rIdL"));
    ids += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"" + id + "\"/>";
  }
  const std::string presentation = std::string("<p:presentation") + kNs + "><p:sldIdLst>" + ids +
                                   "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>";
  main->SetBytes(presentation.data(), presentation.size());
  Filters::MemoryFilter sink(4096, false);
  {
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  const bool animate = size > 0 && (data[size - 1] & 1) != 0;
  try {
    if (input.size() >= 2 && input[0] == 'P' && input[1] == 'K') {
      bytes = input;
    } else {
      const auto [slide, layout, master] = fuzz::SplitAtTwoNuls(input);
      bytes = Package(slide, layout, master);
    }
    JSONOptionsBase set(StringRef(animate ? "{\"AnimationMode\": 1, \"DisplaySpeakerNotes\": 1}" : "{}"));
    OOXML::OfficeToPDFOptions options(set);
    Layout::ConversionRunInfo info;
    OOXML::PPTXFile file(std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())),
                         &options);
    std::unique_ptr<OOXML::Powerpoint2FlowConverter> converter = file.CreateConverter(&info);
    // A small page count keeps each run short: at most the first few slides.
    if (converter->SlideCount() > 8) return 0;
    converter->GetInitialFlowDoc();
    Layout::RunProviderPageLoop(*converter, Layout::NullContentStream::Shared(), &info);
  } catch (const Common::Exception&) {
  }
  return 0;
}
