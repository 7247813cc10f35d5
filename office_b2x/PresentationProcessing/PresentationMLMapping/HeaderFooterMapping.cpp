/*
 * Adds the date, slide number and footer shapes of a slide's masters to the slide's shape tree.
 * The document's settings say which of the three are on, the slide's atom says which master it
 * refers to, and a master shape is picked by the placement id in its client data. Date and number
 * shapes come from the main masters. The footer shape is looked for in the title masters first,
 * and in the main masters only when no title master has one. Its text comes from the slide, then
 * the document settings, then the main master's own footer box.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/HeaderFooterMapping.h"

#include <algorithm>

#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

// The placement of a master shape: the placeholder atom its client data
// begins with, or 0.
UInt32 PlacementOf(const OfficeDrawing::ShapeContainer& shape) {
  for (const auto& data : CollectChildren<OfficeDrawing::ClientData>(shape)) {
    const auto raw = data->RawData();
    b2x_streamreader reader(std::vector<UInt8>(raw.begin(), raw.end()));
    // Only the first record of each client data is looked at; when that is another kind of atom,
    // the next client data is tried.
    if (auto atom = RecordCast<OEPlaceHolderAtom>(Record::ReadRecord(reader))) return atom->placementId;
  }
  return 0;
}

// A missing level on the way down gives an empty list, so callers loop zero times instead of
// testing for null.
std::vector<std::shared_ptr<OfficeDrawing::ShapeContainer>> MasterShapes(const Slide& master) {
  auto drawing = FindChild<PPDrawing>(master);
  auto container = drawing ? FindChild<OfficeDrawing::DrawingContainer>(*drawing) : nullptr;
  auto group = container ? FindChild<OfficeDrawing::GroupContainer>(*container) : nullptr;
  if (!group) return {};
  return CollectChildren<OfficeDrawing::ShapeContainer>(*group);
}

// The text a master's footer box holds, without its field characters: a
// box that only holds the footer field gives no text. Both text atom kinds
// count, and the document's records are only read.
std::u16string TextboxText(const OfficeDrawing::ClientTextbox& box) {
  const auto raw = box.RawData();
  b2x_streamreader reader(std::vector<UInt8>(raw.begin(), raw.end()));
  std::u16string text;
  std::vector<Int32> fields;
  while (auto r = Record::ReadRecord(reader)) {
    // The first text atom that is not empty wins. Field positions are gathered until the records
    // run out, since nothing here relies on them coming after the text.
    if (auto atom = RecordCast<TextAtom>(r); atom && text.empty()) text = atom->Text.GetRep();
    if (auto f = RecordCast<FooterMCAtom>(r)) fields.push_back(f->position);
    if (auto f = RecordCast<HeaderMCAtom>(r)) fields.push_back(f->position);
    if (auto f = RecordCast<GenericDateMCAtom>(r)) fields.push_back(f->position);
    if (auto f = RecordCast<SlideNumberMCAtom>(r)) fields.push_back(f->position);
    if (auto f = RecordCast<DateTimeMCAtom>(r)) fields.push_back(f->position);
  }
  // Erasing from the highest position down keeps the lower ones valid. With "A*B*" and fields at 1
  // and 3, removing 3 and then 1 gives "AB"; going upwards, removing 1 first would move the second
  // field to 2 and leave it in.
  std::sort(fields.begin(), fields.end());
  for (auto at = fields.rbegin(); at != fields.rend(); ++at)
    if (*at >= 0 && static_cast<size_t>(*at) < text.size()) text.erase(static_cast<size_t>(*at), 1);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  return text;
}

// The fill counts only when its use flag is set as well. Callers ask this for a footer without
// text, because a filled box still shows.
bool FilledShape(const OfficeDrawing::ShapeContainer& shape) {
  for (const auto& options : CollectChildren<OfficeDrawing::ShapeOptions>(shape))
    if (const auto v = OptionValue(*options, OfficeDrawing::FillStyleBooleanProperties::kPropertyId)) {
      const OfficeDrawing::FillStyleBooleanProperties fill(*v);
      if (fill.fFilled && fill.fUsefFilled) return true;
    }
  return false;
}

}  // namespace

void MapHeaderFooterPlaceholders(ShapeTreeMapping& tree, const Slide& slide) {
  auto atom = FindChild<SlideAtom>(slide);
  if (!atom) return;
  const PowerpointDocument& document = tree.Document();
  if (!document.DocumentRecord) return;
  std::u16string footer;
  // Strings with another instance number are skipped, and of several with instance 2 the last one
  // is kept.
  if (auto own = FindChild<SlideHeadersFootersContainer>(slide))
    for (const auto& text : CollectChildren<CStringAtom>(*own))
      if (text->m_instance == 2) footer = UString(text->Text, TextEncoding::kUTF8).GetRep();
  auto documentAtom = FindChild<DocumentAtom>(*document.DocumentRecord);
  if (documentAtom && documentAtom->fOmitTitlePlace && atom->Layout && atom->Layout->geom == 0) return;
  bool date = false, number = false, hasFooter = false;
  for (const auto& container : CollectChildren<SlideHeadersFootersContainer>(*document.DocumentRecord)) {
    if (container->m_instance != 3) continue;
    for (const auto& flags : CollectChildren<HeadersFootersAtom>(*container)) {
      // The flags are joined by "or" over the containers with instance 3, so one that is on stays
      // on whatever a later atom says.
      date = date || flags->fHasDate;
      number = number || flags->fHasSlideNumber;
      hasFooter = hasFooter || flags->fHasFooter;
    }
    // The document's string is taken only while the footer is still empty, so the slide's own text
    // keeps precedence.
    if (hasFooter && footer.empty())
      if (auto text = FindChild<CStringAtom>(*container)) footer = UString(text->Text, TextEncoding::kUTF8).GetRep();
  }
  // Masters are matched by persist id, and those without a persist entry are passed over. The
  // pointers returned are owned by the document's master lists.
  auto matching = [&](const std::vector<std::shared_ptr<Slide>>& masters) {
    std::vector<const Slide*> out;
    for (const auto& m : masters)
      if (m && m->SlidePersist && m->SlidePersist->slideId == atom->masterIdRef) out.push_back(m.get());
    return out;
  };
  const auto mains = matching(document.MainMasters);
  const bool masterObjects = atom->slideFlags & 1;
  for (const Slide* master : mains)
    for (const auto& shape : MasterShapes(*master)) {
      const UInt32 placement = PlacementOf(*shape);
      // Bit 0 of the slide flags holds back the slide number only; the date depends on the
      // document setting alone.
      if ((placement == 8 && number && masterObjects) || (placement == 7 && date)) tree.ApplyShape(*shape, u"", u"", u"");
    }
  if (!hasFooter) return;
  for (const Slide* master : matching(document.TitleMasters))
    for (const auto& shape : MasterShapes(*master)) {
      if (PlacementOf(*shape) != 9) continue;
      if (!footer.empty() || FilledShape(*shape)) tree.ApplyShape(*shape, footer, u"", u"");
      // Cleared for a title master's footer shape even when it was not drawn, so that the main
      // masters do not supply one in its place.
      hasFooter = false;
    }
  if (!hasFooter) return;
  for (const Slide* master : mains)
    for (const auto& shape : MasterShapes(*master)) {
      if (PlacementOf(*shape) != 9) continue;
      // Text found here stays in the variable and serves the footer shapes that follow as well.
      if (footer.empty())
        if (auto box = FindChild<OfficeDrawing::ClientTextbox>(*shape)) footer = TextboxText(*box);
      if (!footer.empty() || FilledShape(*shape)) tree.ApplyShape(*shape, footer, u"", u"");
    }
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
