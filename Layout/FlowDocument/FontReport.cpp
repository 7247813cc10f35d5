/*
 * Gathers the text of a document by font, asks the context for a face for each font and reports
 * which characters that face cannot draw. CreateFontReport concatenates the runs of each family
 * and style, then passes each text with its face's coverage to FontReportBuilder::AddRun. Build
 * turns the collected entries into a FontReport, adding what the resource provider knows of
 * embedded fonts, and WriteReport serialises the result. A font is listed as substituted when
 * another family answered, when no face did, or when characters are missing.
 */
#include "Layout/FlowDocument/FontReport.h"

#include <cctype>

#include "Common/KeyValueSerializerBase.h"
#include "FontSupport/FreeTypeFace.h"
#include "Layout/FlowDocument/ElementTreeWalker.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/iResourceProvider.h"

namespace kyv {
namespace Layout {

namespace {

void WriteCodePoints(KeyValueSerializerBase& w, const char* key, const CharacterSet& set) {
  w.StartArray(StringRef(key));
  for (const auto& range : set.Ranges()) {
    // Ranges are written out as single numbers: a start of 65 with a count of 3 gives 65, 66, 67.
    for (UInt32 k = 0; k < range.count; ++k) w.Put(StringRef(), static_cast<UInt32>(range.start + k));
  }
  w.EndArray();
}

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string FontReport::DisplayName(const std::string& family, const std::string& style) {
  return style.empty() ? family : family + " " + style;
}

void FontReport::WriteReport(KeyValueSerializerBase& w) const {
  w.StartObject(StringRef("documentFonts"));
  for (const DocumentFont& f : m_document_fonts) {
    const std::string name = DisplayName(f.family, f.style);
    w.StartObject(StringRef(name));
    w.Put(StringRef("font"), StringRef(name));
    w.Put(StringRef("numCharsInDoc"), f.used_count);
    w.Put(StringRef("numCharsMissed"), f.missed_count);
    WriteCodePoints(w, "codepointsInDoc", f.used);
    w.EndObject();
  }
  w.EndObject();
  w.StartObject(StringRef("substituteFonts"));
  for (const MissedFont& m : m_missed_fonts) {
    w.StartObject(StringRef(DisplayName(m.family, m.style)));
    w.Put(StringRef("font"), StringRef(m.found_name));
    w.Put(StringRef("textFractionMissing"), m.fraction_missing);
    w.Put(StringRef("totalMissCount"), m.total_missed);
    WriteCodePoints(w, "missedCodepoints", m.missed);
    const bool attached = m.embedded_attached;
    const bool empty = m.embedded_empty;
    // The three flags follow from two bits. Neither bit gives nonEmbedded alone, attached gives
    // incompleteEmbeddedFont alone whatever the other bit is, and empty without attached gives
    // both incompleteEmbeddedFont and emptyEmbeddedFont.
    w.Put(StringRef("nonEmbedded"), !attached && !empty);
    w.Put(StringRef("incompleteEmbeddedFont"), attached || empty);
    w.Put(StringRef("emptyEmbeddedFont"), !attached && empty);
    w.EndObject();
  }
  w.EndObject();
  w.Put(StringRef("requiresFontSubstitution"), !m_missed_fonts.empty());
}

// May be called repeatedly for one font: counts and sets add up, and a single substituted run
// marks the font for good.
void FontReportBuilder::AddRun(const std::string& family, const std::string& style, StringRef text,
                               const CharacterSet* coverage, const std::string& found_family,
                               const std::string& found_style) {
  const std::string key = FontReport::DisplayName(family, style);
  auto it = m_index.find(key);
  if (it == m_index.end()) {
    // The map stores a position rather than a pointer, because m_entries may move its elements as
    // it grows. Entries keep the order in which fonts were first seen.
    it = m_index.emplace(key, m_entries.size()).first;
    Entry e;
    e.font.family = family;
    e.font.style = style;
    m_entries.push_back(std::move(e));
  }
  Entry& e = m_entries[it->second];
  // Family names are compared without regard to ASCII case, so "arial" answered by "Arial" is no
  // substitution.
  const bool substitute = coverage == nullptr || Lower(found_family) != Lower(family);
  if (substitute) e.substituted = true;
  // Keeps the first name found. A run without a face passes empty names and leaves this empty, so
  // a later run can still fill it.
  if (e.found_name.empty()) e.found_name = FontReport::DisplayName(found_family, found_style);
  std::vector<UInt32> used, missed;
  UInt32 pos = 0;
  while (pos < text.Size()) {
    const UInt32 cp = Utf8Next(text, pos);
    // Spaces and ignorable characters count neither as used nor as missed, so they do not dilute
    // the missing fraction.
    if (cp == ' ' || CharacterSet::IsIgnorable(cp)) continue;
    used.push_back(cp);
    // Counts every occurrence, so "aab" adds 3. Without coverage each of them is also counted as
    // missed.
    ++e.font.used_count;
    if (coverage == nullptr || !coverage->Contains(cp)) {
      missed.push_back(cp);
      ++e.font.missed_count;
    }
  }
  if (!used.empty()) e.font.used.AddCodePoints(used.data(), static_cast<UInt32>(used.size()));
  if (!missed.empty()) e.missed.AddCodePoints(missed.data(), static_cast<UInt32>(missed.size()));
}

std::shared_ptr<FontReport> FontReportBuilder::Build() const {
  auto report = std::make_shared<FontReport>();
  for (const Entry& e : m_entries) {
    report->m_document_fonts.push_back(e.font);
    // A font answered by its own family with nothing missing appears among the document fonts
    // only.
    if (!e.substituted && e.font.missed_count == 0) continue;
    MissedFont m;
    m.family = e.font.family;
    m.style = e.font.style;
    m.found_name = e.found_name;
    m.missed = e.missed;
    m.total_missed = e.font.missed_count;
    // 3 missed of 12 used gives 0.25. A substituted font whose text is all spaces has no used
    // characters, and the test avoids dividing by zero.
    m.fraction_missing = e.font.used_count == 0 ? 0.0 : static_cast<double>(e.font.missed_count) / e.font.used_count;
    // Without a provider, or without a matching embedded font, both bits stay false and the font
    // is reported as nonEmbedded.
    if (m_resources != nullptr) {
      const bool bold = e.font.style.find("Bold") != std::string::npos;
      const bool italic = e.font.style.find("Italic") != std::string::npos;
      if (const EmbeddedFont* font = m_resources->FindEmbeddedFont(StringRef(e.font.family), bold, italic)) {
        m.embedded_attached = (font->flags & EmbeddedFont::kAttached) != 0;
        m.embedded_empty = (font->flags & EmbeddedFont::kEmpty) != 0;
      }
    }
    report->m_missed_fonts.push_back(std::move(m));
  }
  return report;
}

std::shared_ptr<FontReport> CreateFontReport(iContentElement* root, PaginationContextCore& core,
                                             const iResourceProvider* resources) {
  // The ordered map joins all runs of a font into one text and sorts the report by family and
  // style, whatever the order in the document.
  std::map<std::pair<std::string, std::string>, std::string> texts;
  if (root != nullptr) {
    for (ElementTreeWalker walk(root, 0); !walk.IsEnd(); walk.Next()) {
      iContentElement* element = walk.Current();
      if (!IsA(element, ElementKind::kSimpleTextRun)) continue;
      auto* run = static_cast<SimpleTextRun*>(element);
      const iTextStyle* style = run->GetTextStyleRef().Resolve();
      // Runs whose style does not resolve have no font to be counted under and are left out.
      if (style == nullptr) continue;
      std::string suffix = style->GetBold() ? "Bold" : "";
      if (style->GetItalic()) suffix += "Italic";
      texts[{style->GetFontFace().ToStdString(), suffix}] += run->GetText().ToStdString();
    }
  }
  FontReportBuilder builder(resources);
  for (const auto& [key, text] : texts) {
    FontSupport::FontRequest request;
    request.SetName(StringRef(key.first));
    if (key.second.find("Bold") != std::string::npos) request.SetStyleFlags(FontSupport::kWeightBold);
    if (key.second.find("Italic") != std::string::npos) request.SetStyleFlags(FontSupport::kStyleItalic);
    // The request holds only the name and the bold and italic flags, so the report shows how the
    // plain family name is answered, without the locale or suffix handling of MakeFontRequest.
    std::shared_ptr<FT::FreeTypeFace> face = core.GetFontFace(request, 12 * 64, 72, {});
    if (face) {
      // The coverage pointer is used only during this call, while `face` keeps its owner alive.
      // "Regular" becomes an empty style, so the found name reads "Arial" and not "Arial Regular".
      builder.AddRun(key.first, key.second, StringRef(text), &face->GetCoverage(), face->GetFamilyName(),
                     face->GetStyleName() == "Regular" ? std::string() : face->GetStyleName());
    } else {
      builder.AddRun(key.first, key.second, StringRef(text), nullptr, std::string(), std::string());
    }
  }
  return builder.Build();
}

}  // namespace Layout
}  // namespace kyv
