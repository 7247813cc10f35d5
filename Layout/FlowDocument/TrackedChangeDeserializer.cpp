/*
 * Turns the numbered properties of a stored tracked change into a change on the document. The
 * reader works in one of two forms, set by the constructor: over an existing change it serves just
 * the list information, while with a manager it gathers kind, author, date and property records
 * until Finish adds the change. Finish runs at the end of the properties, or earlier when list
 * information arrives, because that needs a change to hang on. What is read after that point no
 * longer reaches the change.
 */
#include "Layout/FlowDocument/TrackedChangeDeserializer.h"

#include <cmath>

#include "Common/BinaryKeyValueSerializer.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"

namespace kyv {
namespace Layout {

bool ListItemInfoProperties::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case 125:  // ListId
      // Without a document there is nothing to look the id up in, so the record ends up with no
      // list but the property still counts as taken.
      m_info.list = m_doc != nullptr ? m_doc->GetListManager().FindList(PropertyToInt32(value)) : nullptr;
      return true;
    case 126: {  // IndentationLevel
      const Int32 level = PropertyToInt32(value);
      m_info.level = level < 0 ? 0 : level;
      return true;
    }
    case 133:  // RestartNumberingOverride
      m_info.restart = value.kind == PropertyValue::eBool ? value.boolean : PropertyToInt32(value) != 0;
      return true;
    default:
      return false;
  }
}

// mp_manager stays null in this form, which makes SetProperty refuse everything and Finish return
// null.
TrackedChangeDeserializer::TrackedChangeDeserializer(iListItemChange& change) : mp_list_change(&change) {}

TrackedChangeDeserializer::TrackedChangeDeserializer(SimpleTrackChangesManager& manager, iContentElement& element,
                                                     UInt8 kind)
    : mp_manager(&manager), mp_element(&element), m_kind(kind) {}

// Defined here because the header just forward-declares BinaryKeyValueSerializer, and the
// unique_ptr members need the full type to destroy it.
TrackedChangeDeserializer::~TrackedChangeDeserializer() = default;

bool TrackedChangeDeserializer::SetProperty(UInt16 id, const PropertyValue& value) {
  if (mp_manager == nullptr) return false;
  switch (id) {
    case 1: {  // Type: a move, read at the place its kind belongs to
      const double k = value.AsNumber();
      // Compared as doubles so that a fraction such as 3.5 matches no kind instead of being cut to
      // one. A reader made for an insertion takes 4 and refuses 3.
      const bool here = k == static_cast<double>(kChangeMovedHere), away = k == static_cast<double>(kChangeMovedAway);
      // Any other kind is not this reader's: its place's kind stands.
      if (here && m_kind == kChangeInsertion) m_kind = kChangeMovedHere;
      else if (away && m_kind == kChangeDeletion) m_kind = kChangeMovedAway;
      else return false;
      return true;
    }
    case 168:  // Author
      mp_author = mp_manager->GetOrAddAuthor(value.AsText());
      return true;
    case 169: {  // Date
      const double d = value.AsNumber();
      // Out-of-range dates read as none rather than as undefined values.
      m_date = std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<Int64>(d) : 0;
      return true;
    }
    case 199: {  // PreAndPostSerialized
      if ((value.kind == PropertyValue::eData || value.kind == PropertyValue::eText) && value.data != nullptr &&
          (value.index == 0 || value.index == 1)) {
        auto record = std::make_unique<BinaryKeyValueSerializer>(value.data, value.length);
        (value.index == 0 ? m_before : m_after) = std::move(record);
      }
      return false;
    }
    default:
      return false;
  }
}

iTrackedChange* TrackedChangeDeserializer::Finish() {
  if (mp_manager == nullptr || m_finished) return mp_change;
  // Set before the work, so a failed attempt is not repeated: later calls return the same null.
  m_finished = true;
  iTrackedChange* existing = nullptr;
  if (m_kind == kChangeInsertion) existing = mp_manager->GetInsertion(mp_element);
  else if (m_kind == kChangeDeletion) existing = mp_manager->GetDeletion(mp_element);
  else if (m_kind == kChangeMovedHere || m_kind == kChangeMovedAway) {
    // Only a move of the same kind lends what was not read.
    iTrackedChange* placed =
        m_kind == kChangeMovedHere ? mp_manager->GetInsertion(mp_element) : mp_manager->GetDeletion(mp_element);
    if (placed != nullptr && placed->GetType() == m_kind) existing = placed;
  }
  else if (m_kind == kChangeProperties) existing = mp_manager->GetPropertyChange(mp_element);
  // Past this test `existing` can be null only if both author and date were read, which is what
  // lets the two fallbacks below use it unchecked.
  if (existing == nullptr && (mp_author == nullptr || m_date == 0)) return nullptr;
  const iAuthor* author = mp_author != nullptr ? mp_author : existing->GetAuthor();
  const Int64 date = m_date != 0 ? m_date : existing->GetDate();
  mp_change = mp_manager->AddChange(m_kind, mp_element, author, date);
  if (m_kind == kChangeProperties && mp_change != nullptr) {
    // The records move into the change, so they can be handed over just once. The cast relies on
    // AddChange giving a ModifiedProps for this kind.
    static_cast<ModifiedProps*>(mp_change)->SetSavedProperties(std::move(m_before), std::move(m_after));
  }
  return mp_change;
}

bool TrackedChangeDeserializer::EndProperties() {
  Finish();
  return true;
}

void* TrackedChangeDeserializer::CreateDeserializer(UInt16 id) {
  if (id != 124) return nullptr;  // ListInfo
  iListItemChange* change = mp_list_change;
  if (mp_manager != nullptr) {
    Finish();
    change = mp_change != nullptr && mp_change->GetType() == kChangeProperties ? static_cast<ModifiedProps*>(mp_change)
                                                                               : nullptr;
  }
  if (change == nullptr) return nullptr;
  // Cleared before the paragraph test, so a change on another kind of element is left with no list
  // information.
  change->SetListItemInfo(nullptr);
  iContentElement* element = change->GetChangedElement();
  if (!IsA(element, ElementKind::kParagraph)) return nullptr;
  change->SetListItemInfo(std::make_unique<ListItemInfo>());
  ListItemInfo* info = change->GetListItemInfo();
  if (info == nullptr) return nullptr;
  // Cast to the interface before it becomes void*, so that the receiver can cast back to
  // iSettableProperties. The object refers to the record inside the change and must not be used
  // once that record is replaced.
  return static_cast<iSettableProperties*>(new ListItemInfoProperties(*info, element->GetDocument()));
}

}  // namespace Layout
}  // namespace kyv
