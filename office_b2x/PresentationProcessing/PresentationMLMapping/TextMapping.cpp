/*
 * Turns a shape's text records into DrawingML paragraphs. MapText first gathers the text, its
 * style runs, ruler, fields and click ranges from the records, or from the slide's list text when
 * the first record is a reference. It then finds the master styles for the text's type and walks
 * the text paragraph by paragraph, line by line and segment by segment. One running position over
 * the whole text, separators included, ties each segment to its character run, paragraph run and
 * hyperlink, so every step through the text must advance it by the characters consumed.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextMapping.h"

#include <ctime>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlConstants.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

// Parses the bytes into records until the reader yields none. The reader gets its own copy of the
// bytes, so the span need only live for the call.
std::vector<std::shared_ptr<Record>> ReadAll(std::span<const UInt8> bytes) {
  std::vector<std::shared_ptr<Record>> out;
  b2x_streamreader reader(std::vector<UInt8>(bytes.begin(), bytes.end()));
  while (auto r = Record::ReadRecord(reader)) out.push_back(std::move(r));
  return out;
}

// The run covering a position and where it starts.
const CharacterRun* CharacterRunAt(const std::vector<std::shared_ptr<CharacterRun>>& runs, UInt64 index,
                                   UInt64& start) {
  // With run counts 3 and 4, index 3 is not below the first end, so the second run is returned
  // with start 3. Past the last run the result is null and start holds the last run's start, which
  // callers must not use.
  UInt64 end = 0;
  for (const auto& run : runs) {
    start = end;
    end += run->count;
    if (index < end) return run.get();
  }
  return nullptr;
}

// The index sits in bits 10 to 13 of the masks: 0x0C00 gives 3. No run, or none of the bits set,
// gives 0.
UInt32 BulletStyleIndex(const CharacterRun* run) {
  return run && (run->masks & (0xFu << 10)) ? (run->masks >> 10) & 0xF : 0;
}

// Text as the package keeps it: U+0005 and the controls but the tab dropped.
std::string RunText(const std::u16string& text) {
  // Only the written copy is filtered. Dropped characters still count in the text positions, so
  // the runs stay aligned.
  std::u16string kept;
  for (char16_t c : text)
    if (c >= 0x20 || c == u'\t') kept += c;
  return UString(kept).ConvertToUtf8();
}

// Marks that stand for fields in the text while it is split into runs;
// private-use characters, which no slide text carries.
constexpr char16_t kSlideNumberMark = u'\uF8F0';
constexpr char16_t kDateTimeMark = u'\uF8F1';
// The closing 0 is needed because find_first_of reads the array as a terminated string.
constexpr char16_t kFieldMarks[] = {kSlideNumberMark, kDateTimeMark, 0};

// Positions in the whole text, with the end exclusive.
struct ClickRange {
  Int32 begin = 0;
  Int32 end = 0;
};

}  // namespace

// Types 5, 7 and 8 fall back on the body style (1) and 6 on the title style (0). Any other type is
// its own parent, so both links of the style chain then name the same atom.
UInt32 ParentTextType(UInt32 textType) {
  switch (textType) {
    case 5:
    case 7:
    case 8: return 1;
    case 6: return 0;
    default: return textType;
  }
}

// Keeps references to the parent and its writer, so the parent must outlive this object.
TextMapping::TextMapping(ShapeTreeMapping& parent) : m_parent(parent), m_writer(parent.Writer()) {}

// Expects the text body element to be open already and leaves it open. Language is not reset here,
// so a value set by one text carries over to the next one mapped with the same object.
void TextMapping::MapText(const OfficeDrawing::ClientTextbox& textbox, const std::u16string& footerText,
                          const std::u16string& headerText, const std::u16string& dateText) {
  const auto records = ReadAll(textbox.RawData());
  // A text body must hold at least one paragraph, so each early return writes an empty one.
  auto writeEmpty = [&]() {
    Start(m_writer, "p");
    Start(m_writer, "endParaRPr");
    End(m_writer);
    End(m_writer);
  };
  if (records.empty()) {
    writeEmpty();
    return;
  }
  // Stays null when the textbox has no shape container above it or the shape has no options.
  const OfficeDrawing::ShapeOptions* options = nullptr;
  if (auto* shape = FindAncestor<OfficeDrawing::ShapeContainer>(textbox))
    options = FindChild<OfficeDrawing::ShapeOptions>(*shape).get();

  std::shared_ptr<TextHeaderAtom> header;
  // The field records give positions in the text as read. The original is kept because earlier
  // replacements may have moved characters in the working text.
  std::u16string text, original;
  std::shared_ptr<TextStyleAtom> style;
  std::shared_ptr<MasterTextPropAtom> masterProps;
  std::shared_ptr<TextRulerAtom> ruler;
  std::vector<std::shared_ptr<Record>> clicks;
  std::vector<ClickRange> ranges;
  // Fields change the text; the style runs are adjusted on a copy of their
  // own so that the document's records, which other pages share, stay as read.
  std::vector<std::shared_ptr<CharacterRun>> characterRuns;
  auto copyRuns = [&]() {
    characterRuns.clear();
    if (style)
      for (const auto& run : style->CharacterRuns) characterRuns.push_back(std::make_shared<CharacterRun>(*run));
  };
  // Looks up the character at the position in the original text and puts the new text in its
  // place. Positions outside the original are ignored. Only runs already copied are adjusted, so
  // the style record must come before the field records.
  auto replace = [&](Int32 position, const std::u16string& with) {
    if (position < 0 || static_cast<size_t>(position) >= original.size()) return;
    const char16_t meta = original[position];
    // Going from the end to the front keeps inserted text from being searched again and leaves the
    // indexes still to visit valid.
    for (size_t at = text.size(); at-- > 0;) {
      if (text[at] != meta) continue;
      text.replace(at, 1, with);
      UInt64 start = 0;
      // The run holding the character grows or shrinks with it.
      for (const auto& run : characterRuns) {
        if (at < start + run->count) {
          // A run of 5 characters becomes 12 when 8 characters replace one, and 4 when the
          // replacement is empty. Without this, all later runs would be applied at shifted
          // positions.
          run->count = static_cast<UInt32>(run->count + with.size() - 1);
          break;
        }
        start += run->count;
      }
    }
  };

  // The first record decides the source: a reference into the slide's list texts, or a header
  // followed by the text and its companions. Anything else is an error.
  if (auto ref = RecordCast<OutlineTextRefAtom>(records.front())) {
    const auto& texts = m_parent.ListTexts();
    // A reference past the slide's texts names nothing to write.
    if (ref->index < 0 || static_cast<size_t>(ref->index) >= texts.size()) {
      writeEmpty();
      return;
    }
    // Tells the shape tree that this list text has been taken by a shape.
    m_parent.MarkListTextUsed(static_cast<size_t>(ref->index));
    header = texts[ref->index];
    if (header->TextAtomRecord) text = header->TextAtomRecord->Text.GetRep();
    style = header->TextStyle;
    copyRuns();
    // With a reference, the textbox itself adds only a ruler; its other records are not read.
    for (size_t i = 1; i < records.size(); ++i)
      if (auto r = RecordCast<TextRulerAtom>(records[i])) ruler = r;
  } else if ((header = RecordCast<TextHeaderAtom>(records.front()))) {
    for (size_t i = 1; i < records.size(); ++i) {
      const auto& r = records[i];
      if (auto atom = RecordCast<TextAtom>(r)) {
        header->HandleTextDataRecord(r);
        text = original = atom->Text.GetRep();
      } else if (auto s = RecordCast<TextRunStyleAtom>(r)) {
        // Style runs are taken only once the header has its text, since their counts refer to it.
        if (header->TextAtomRecord) {
          header->HandleTextDataRecord(r);
          style = s;
          copyRuns();
        }
      } else if (auto m = RecordCast<MasterTextPropAtom>(r)) {
        masterProps = m;
      } else if (auto rr = RecordCast<TextRulerAtom>(r)) {
        ruler = rr;
      } else if (auto si = RecordCast<TextSpecialInfoAtom>(r)) {
        // Only the first special info run decides the language of the whole text. The values
        // 0x0000, 0x0013 and 0x0400 leave Language as it is.
        if (!si->SIRuns.empty() && si->SIRuns.front()->si && si->SIRuns.front()->si->fLang) {
          const UInt16 lang = si->SIRuns.front()->si->lang;
          if (lang == 0x0804) {
            Language = "zh-CN";
          } else if (lang != 0x0000 && lang != 0x0013 && lang != 0x0400) {
            Language = "en-US";
          }
        }
      } else if (auto number = RecordCast<SlideNumberMCAtom>(r)) {
        // Fields stay where the text has them: a mark of one character
        // keeps the style runs' counts.
        replace(number->position, std::u16string(1, kSlideNumberMark));
      } else if (auto date = RecordCast<DateTimeMCAtom>(r)) {
        replace(date->position, std::u16string(1, kDateTimeMark));
      } else if (auto generic = RecordCast<GenericDateMCAtom>(r)) {
        replace(generic->position, dateText);
      } else if (auto h = RecordCast<HeaderMCAtom>(r)) {
        replace(h->position, headerText);
      } else if (auto f = RecordCast<FooterMCAtom>(r)) {
        replace(f->position, footerText);
      } else if (RecordCast<MouseClickInteractiveInfoContainer>(r) && r->m_instance == 0) {
        // Clicks and ranges are collected separately and paired by index later, so both lists keep
        // only instance 0 to stay in step.
        clicks.push_back(r);
      } else if (auto range = RecordCast<MouseClickTextInteractiveInfoAtom>(r); range && r->m_instance == 0) {
        ranges.push_back({range->rangeBegin, range->rangeEnd});
      }
    }
  } else {
    B2X_THROW("false", "Can't find text for ClientTextbox without TextHeaderAtom and OutlineTextRefAtom");
  }

  // The master styles for the text's type.
  TextStyleChain chain;
  const TextMasterStyleAtom* masterStyle = nullptr;
  const UInt32 textType = header ? header->textType : 0;
  if (const Slide* page = FindAncestor<Slide>(textbox)) {
    const Slide* master = nullptr;
    // A main master is its own style source. Other pages reach theirs through the slide atom, and
    // only when flag 2 is set and a master is named; otherwise only the environment style is left
    // in the chain.
    if (dynamic_cast<const MainMaster*>(page)) {
      master = page;
    } else if (auto atom = FindChild<SlideAtom>(*page); atom && (atom->slideFlags & 2) && atom->masterIdRef != 0) {
      master = m_parent.MasterRecordFor(atom->masterIdRef);
    }
    if (master) {
      for (const auto& s : CollectChildren<TextMasterStyleAtom>(*master)) {
        if (s->m_instance == textType) chain.ForType = s;
        if (s->m_instance == ParentTextType(textType)) chain.ForParentType = s;
      }
      // Only the exact type becomes masterStyle. For type 5 without an atom of its own it stays
      // null, while the chain still offers the body style as the parent.
      masterStyle = chain.ForType.get();
    }
  }
  const auto& document = m_parent.Document();
  if (document.DocumentRecord && document.DocumentRecord->EnvironmentRecord)
    chain.Environment = document.DocumentRecord->EnvironmentRecord->EnvironmentTextStyle;

  if (text.empty()) {
    writeEmpty();
    return;
  }
  CharacterRunPropsMapping runProps(m_writer, document);
  // One set of slots serves all the Apply calls of this text; WriteField uses fresh ones.
  Tools::ColorValue colourSlot;
  std::string sizeSlot, typefaceSlot;
  UInt16 paragraphLevel = 0;
  size_t position = 0;
  // A named empty list, because paragraphRuns is a reference and needs something that outlives it
  // when there is no style.
  const std::vector<std::shared_ptr<ParagraphRun>> noParagraphs;
  const auto& paragraphRuns = style ? style->ParagraphRuns : noParagraphs;
  // Gives the relationship id for the click at an index, or an empty string when there is no such
  // click, it is not action 4 with hyperlink type 8, or its target is missing. A target "a.htm"
  // with location "top" becomes "a.htm#top". It adds a relationship to the part, so it is called
  // only for segments inside the range.
  auto hyperlinkFor = [&](size_t i) -> std::string {
    if (i >= clicks.size()) return {};
    auto* container = dynamic_cast<const MouseClickInteractiveInfoContainer*>(clicks[i].get());
    auto info = container ? RecordCast<InteractiveInfoAtom>(container->InteractiveInfo) : nullptr;
    if (!info || info->action != 4 || info->hyperlinkType != 8) return {};
    const auto found = document.HyperlinksById.find(info->exHyperlinkIdRef);
    if (found == document.HyperlinksById.end() || !found->second) return {};
    auto target = RecordCast<CStringAtom>(found->second->Target);
    if (!target) return {};
    std::string address = target->Text;
    if (auto location = RecordCast<CStringAtom>(found->second->Location)) address += "#" + location->Text;
    auto relationship = m_parent.Part().AddExternalRelationship(OpenXmlLib::RelationshipTypeConstants::kHyperlink,
                                                                address);
    return relationship ? relationship->Id : std::string();
  };

  const auto paragraphs = Tools::SplitText(text, u'\r');
  for (const std::u16string& paragraph : paragraphs) {
    StartsWithSpace = !paragraph.empty() && paragraph.front() == u' ';
    const auto lines = Tools::SplitText(paragraph, u'\v');
    const ParagraphRun* p = RunAt(paragraphRuns, position);
    UInt64 runStart = 0;
    const CharacterRun* first = CharacterRunAt(characterRuns, position, runStart);
    const MasterTextPropRun* m = masterProps ? RunAt(masterProps->MasterTextPropRuns, position) : nullptr;
    // A paragraph without a run of its own keeps the level of the one before.
    if (p) paragraphLevel = p->indentLevel;
    WriteParagraphStart(p, m ? m->count : 0, m ? m->indentLevel : 0, options, ruler.get(), masterStyle,
                        BulletStyleIndex(first));
    bool wroteRun = false;
    for (size_t l = 0; l < lines.size(); ++l) {
      if (l > 0) {
        // The break takes the look of the character after it.
        if (const CharacterRun* next = CharacterRunAt(characterRuns, position + 1, runStart)) {
          Start(m_writer, "br");
          runProps.Apply(next, "rPr", colourSlot, sizeSlot, typefaceSlot, Language, masterStyle, paragraphLevel,
                         nullptr, "");
          End(m_writer);
          if (!(next->masks & (1u << 21))) m_parent.EastAsianVertical = false;
        } else {
          Start(m_writer, "br");
          End(m_writer);
        }
        // The separator takes one position, as the carriage return does after each paragraph. In
        // "ab\vcd\ref" the c is at 3 and the e at 6.
        ++position;
      }
      const std::u16string& line = lines[l];
      // Index within the line, while position counts over the whole text. Both must move by the
      // same amount.
      size_t at = 0;
      while (at < line.size()) {
        const size_t rest = line.size() - at;
        const CharacterRun* run = CharacterRunAt(characterRuns, position, runStart);
        // A segment starts as the rest of the line and is then cut at the end of its character
        // run, at a link boundary and at the next field mark. Each cut leaves at least one
        // character, so the loop always advances.
        size_t length = rest;
        if (run) {
          const Int64 left = static_cast<Int64>(runStart) + run->count - static_cast<Int64>(position);
          if (left > 0 && static_cast<size_t>(left) < rest) length = static_cast<size_t>(left);
        }
        std::string link;
        const Int64 segmentEnd = static_cast<Int64>(position + length);
        // For a range 5 to 9 and a run of 20 from 0, the first segment stops at 5 without a link.
        // The next starts at 5, is cut to 4 characters and gets the link. The first range that
        // touches the segment ends the search.
        for (size_t i = 0; i < ranges.size(); ++i) {
          const Int64 begin = ranges[i].begin, end = ranges[i].end, pos = static_cast<Int64>(position);
          bool stop = false;
          if (begin > pos && begin < segmentEnd) {
            length = static_cast<size_t>(begin - pos);
            stop = true;
          } else if (end > pos && end < segmentEnd) {
            length = static_cast<size_t>(end - pos);
            stop = true;
          } else if (begin <= pos && pos < end) {
            stop = true;
          }
          if (!stop) continue;
          if (begin <= pos && pos < end) link = hyperlinkFor(i);
          break;
        }
        // A field's mark is written as the field, in the look of its run.
        const size_t mark = line.find_first_of(kFieldMarks, at);
        // The mark takes one position like any character, and no text run is opened for it.
        if (mark == at) {
          WriteField(line[at], run, masterStyle, paragraphLevel, chain);
          wroteRun = true;
          ++at;
          ++position;
          continue;
        }
        if (mark != std::u16string::npos && mark < at + length) length = mark - at;
        Start(m_writer, "r");
        // With neither a run nor a master style, the properties are written by hand with just the
        // language and link.
        if (!run && !masterStyle) {
          Start(m_writer, "rPr");
          m_writer.WriteAttribute("lang", Language);
          if (!link.empty()) {
            Start(m_writer, "hlinkClick");
            m_writer.WriteAttribute("r", "id", "http://schemas.openxmlformats.org/officeDocument/2006/relationships", link);
            End(m_writer);
          }
          End(m_writer);
        } else {
          runProps.Apply(run, "rPr", colourSlot, sizeSlot, typefaceSlot, Language, masterStyle, paragraphLevel, &chain,
                         link);
        }
        Start(m_writer, "t");
        m_writer.WriteString(RunText(line.substr(at, length)));
        End(m_writer);
        End(m_writer);
        wroteRun = true;
        at += length;
        position += length;
      }
    }
    // A paragraph with text closes with bare end properties. One without takes the look of the run
    // at its end, so an empty line keeps its character formatting.
    if (wroteRun) {
      Start(m_writer, "endParaRPr");
      End(m_writer);
    } else if (const CharacterRun* run = CharacterRunAt(characterRuns, position, runStart)) {
      runProps.Apply(run, "endParaRPr", colourSlot, sizeSlot, typefaceSlot, Language, masterStyle, paragraphLevel,
                     nullptr, "");
    }
    End(m_writer);
    ++position;
  }
}

// Writes the field with its properties and the text to show until it is updated. Any mark but the
// slide number's is written as a date.
void TextMapping::WriteField(char16_t mark, const PptFileFormat::CharacterRun* run,
                             const PptFileFormat::TextMasterStyleAtom* masterStyle, UInt16 level,
                             const TextStyleChain& chain) {
  const bool number = mark == kSlideNumberMark;
  Start(m_writer, "fld");
  m_writer.WriteAttribute("id", number ? "{18109A10-03E4-4BE3-B6BB-0FCEF851AF87}" : "{1023E2E8-AA53-4FEA-8F5C-1FABD68F61AB}");
  m_writer.WriteAttribute("type", number ? "slidenum" : "datetime1");
  // Without a run or a master style the field gets no run properties at all.
  if (run || masterStyle) {
    Tools::ColorValue colour;
    std::string size, typeface;
    CharacterRunPropsMapping(m_writer, m_parent.Document())
        .Apply(run, "rPr", colour, size, typeface, Language, masterStyle, level, &chain, "");
  }
  std::string text = "<#>";
  // The text depends on the clock and local time zone, so converting the same file twice can give
  // different output.
  if (!number) {
    // The date the deck is shown, as the field itself would give it.
    const std::time_t now = std::time(nullptr);
    char stamp[64] = {};
    std::tm local{};
    // If the local time can't be had, the zeroed buffer leaves the text empty.
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &local);
    text = stamp;
  }
  Start(m_writer, "t");
  m_writer.WriteString(text);
  End(m_writer);
  End(m_writer);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
