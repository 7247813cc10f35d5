/*
 * Writes the text body of a shape or table cell: body properties, list style, then paragraphs.
 * When the current placeholder type has a list style set on the mapping, that style is written;
 * otherwise the textbox records are scanned first to work out the levels. The scan only queues its
 * level writers, and TextMapping then goes through the same textbox for the text itself. The
 * caller must have set the current shape options beforehand.
 */
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/CharacterRunPropsMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextBodyProperties.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextMasterStyleMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

#include <functional>
#include <map>
#include <set>

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

// A null result makes the caller leave the alignment out.
const char* TextAlignmentName(Int32 value);

namespace {

const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

}  // namespace

void ShapeTreeMapping::WriteTextBody(const OfficeDrawing::ClientTextbox& textbox, bool insideTable) {
  // Leaves the level again on the early return below as well as at the end.
  DepthGuard guard(m_depth);
  if (insideTable) {
    m_writer.WriteStartElement("a", "txBody", kA);
  } else {
    m_writer.WriteStartElement("p", "txBody", kP);
  }
  // In a table the frame attributes are skipped here, because the cell's margins and anchor go
  // into its "tcPr".
  WriteBodyProperties(*this, textbox, *m_currentOptions, insideTable);
  // Table cells get end(), so a placeholder type left from an earlier shape cannot style them.
  const auto layoutStyle = insideTable ? m_placeholderListStyles.end() : m_placeholderListStyles.find(m_currentPlaceholderType);
  if (layoutStyle != m_placeholderListStyles.end() && layoutStyle->second) {
    TextMasterStyleMapping(m_writer, m_document, &m_part)
        .WriteListStyle(*layoutStyle->second, layoutStyle->first == "ctrTitle" || layoutStyle->first == "title");
    TextMapping(*this).MapText(textbox, FooterText, HeaderText, DateText);
    m_writer.WriteEndElement();
    return;
  }
  Start(m_writer, "lstStyle");
  std::shared_ptr<TextHeaderAtom> header;
  // Headers of the slide list belong to the document and are not changed.
  bool ownHeader = false;
  std::shared_ptr<TextStyleAtom> style;
  std::set<UInt16> levels;
  bool metaLevels = false;
  // The list style's levels go in level order, each once: the schema
  // allows no repeats.
  std::map<UInt16, std::function<void()>> pending;
  // The scan parses its own copy of the bytes, so its position does not affect MapText.
  b2x_streamreader reader(std::vector<UInt8>(textbox.RawData().begin(), textbox.RawData().end()));
  while (auto r = Record::ReadRecord(reader)) {
    if (auto ref = RecordCast<OutlineTextRefAtom>(r)) {
      // An index outside the slide list is ignored and the previous header stays in force.
      if (ref->index >= 0 && static_cast<size_t>(ref->index) < m_listTexts.size()) {
        header = m_listTexts[ref->index];
        ownHeader = false;
        if (header->TextStyle) style = header->TextStyle;
      }
    } else if (auto h = RecordCast<TextHeaderAtom>(r)) {
      header = h;
      ownHeader = true;
    } else if (RecordCast<TextAtom>(r)) {
      if (header && ownHeader) header->HandleTextDataRecord(r);
    } else if (auto s = RecordCast<TextRunStyleAtom>(r)) {
      // A style counts only once the header has its text, so the order header, text, style
      // matters.
      if (header && ownHeader && header->TextAtomRecord) {
        header->HandleTextDataRecord(r);
        style = s;
      }
    } else if (auto m = RecordCast<MasterTextPropAtom>(r)) {
      for (const auto& run : m->MasterTextPropRuns) {
        // A level is marked as seen even if the next test rejects it, so a later record cannot
        // bring it back.
        if (levels.count(run->indentLevel)) continue;
        levels.insert(run->indentLevel);
        // Levels 0 to 8 map to "lvl1pPr" to "lvl9pPr"; a higher one has no element.
        if (style || m->MasterTextPropRuns.size() != 1 || run->indentLevel > 8) continue;
        // Worked out now and not in the queued writer, since a later record may replace the
        // header.
        const bool centred = header && (header->textType == 5 || header->textType == 6);
        pending.emplace(run->indentLevel, [this, centred, level = run->indentLevel]() {
          m_writer.WriteStartElement("a", "lvl" + std::to_string(level + 1) + "pPr", kA);
          if (centred) m_writer.WriteAttribute("algn", "ctr");
          Start(m_writer, "buNone");
          End(m_writer);
          End(m_writer);
        });
      }
    } else if (RecordCast<SlideNumberMCAtom>(r) || RecordCast<GenericDateMCAtom>(r) || RecordCast<HeaderMCAtom>(r) ||
               RecordCast<FooterMCAtom>(r)) {
      // A field met before there is a style leaves the flag clear, so a later field can still
      // supply the levels.
      if (metaLevels || !style) continue;
      metaLevels = true;
      const CharacterRun* first = style->CharacterRuns.empty() ? nullptr : style->CharacterRuns.front().get();
      for (const auto& p : style->ParagraphRuns) {
        // The first paragraph run of a level wins, and levels queued earlier are kept.
        if (p->indentLevel > 8 || pending.count(p->indentLevel)) continue;
        pending.emplace(p->indentLevel, [this, p, first]() {
          m_writer.WriteStartElement("a", "lvl" + std::to_string(p->indentLevel + 1) + "pPr", kA);
          // The alignment applies only when its mask bit is set and a value is present.
          if ((p->masks & (1u << 11)) && p->textAlignment)
            if (const char* a = TextAlignmentName(*p->textAlignment)) m_writer.WriteAttribute("algn", a);
          Tools::ColorValue colour;
          std::string size, typeface;
          CharacterRunPropsMapping(m_writer, m_document)
              .Apply(first, "defRPr", colour, size, typeface, "en-US", nullptr, p->indentLevel, nullptr, "");
          End(m_writer);
        });
      }
    }
  }
  // The map sorts by level: levels met as 2, then 0 come out as "lvl1pPr", then "lvl3pPr".
  for (const auto& [level, write] : pending) write();
  End(m_writer);
  TextMapping text(*this);
  text.MapText(textbox, FooterText, HeaderText, DateText);
  m_writer.WriteEndElement();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
