// The document's services beyond its tree: embedded fonts, listeners,
// content roots and their numbers, named values and the default locale.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "Common/XorShiftRandom.h"
#include "Layout/FlowDocument/ElementTreeWalker.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"

namespace kyv {
namespace Layout {

// State that Services() makes on first use. Lookups that only read test m_services first and give
// their "nothing there" answer without creating it. The document's destructor drops this object
// before the tree, which is how listeners stay unaware of the teardown.
struct DocumentServices {
  using Key = iFlowDocument::EmbeddedFontKey;
  // An entry may exist without data: AddEmbeddedFont keeps one for a font that was announced but
  // came empty.
  std::map<Key, std::shared_ptr<EmbeddedFont>> fonts;
  std::map<Key, std::set<std::string>> families;
  std::set<Key> missing;
  std::vector<iResourceChangeListener*> listeners;
  std::map<std::string, std::string> named_values;
  std::string name;
  // Keyed by number, starting at 1. The number 0 stands for the body, which has no record.
  std::map<Int32, std::shared_ptr<ContentRootRecord>> resources;
  // The reverse of resources. GetNodeResource fills both maps and ElementDestroyed clears both;
  // they have to stay in step.
  std::map<const iContentNode*, Int32> node_numbers;
  std::map<std::string, std::string> font_substitutes;  // by lower-case family
  // Whether a family with a substitute takes it (resolved when first asked for).
  std::map<std::string, bool> substitute_taken;  // by lower-case family
  SimpleFlowDocument::FamilyProbe family_probe = nullptr;
};

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes from 0x80 up are where char is signed.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Bold is bit 0 and italic bit 1, as AddEmbeddedFont lays them out, so bold italic is 3. The
// family is taken as given, without the suffix handling done there.
iFlowDocument::EmbeddedFontKey LookupKey(StringRef family, bool bold, bool italic) {
  return iFlowDocument::EmbeddedFontKey{family.ToStdString(), (italic ? 2u : 0u) | (bold ? 1u : 0u)};
}

}  // namespace

DocumentServices& SimpleFlowDocument::Services() const {
  if (!m_services) m_services = std::make_shared<DocumentServices>();
  return *m_services;
}

void SimpleFlowDocument::SetDefaultLocale(StringRef locale) { m_styles->GetDefaultParagraphStyle()->SetLocale(locale); }

StringRef SimpleFlowDocument::GetDefaultLocale() const { return m_styles->GetDefaultParagraphStyle()->GetLocale(); }

iParagraphStyle* SimpleFlowDocument::GetDefaultParagraphStyle() { return m_styles->GetDefaultParagraphStyle(); }

// ---- Embedded fonts ----

std::shared_ptr<EmbeddedFont> SimpleFlowDocument::AddEmbeddedFont(StringRef family, bool bold, bool italic,
                                                                   std::vector<UInt8> data) {
  // The lower-case copy serves the comparisons only; the key keeps the caller's spelling. Both
  // strings are shortened together so that they go on describing the same name.
  std::string name = family.ToStdString();
  std::string lower = Lower(name);
  // "Arial Bold" registered as bold is Arial in its bold style.
  static const std::string kBoldSuffix = " bold";
  if (bold && lower.size() >= kBoldSuffix.size() &&
      lower.compare(lower.size() - kBoldSuffix.size(), kBoldSuffix.size(), kBoldSuffix) == 0) {
    name.resize(name.size() - kBoldSuffix.size());
    lower.resize(lower.size() - kBoldSuffix.size());
  }
  // A name that still names its weight ("Semibold") carries it in the name.
  UInt32 style = italic ? 2u : 0u;
  // "Arial Bold" given as bold has lost its suffix by now and becomes "Arial" with the bold bit.
  // "Foo Semibold" still contains "bold", so the bit stays off, while "Foo Extrabold" gets it.
  if (bold && (lower.find("bold") == std::string::npos || lower.find("extrabold") != std::string::npos)) style |= 1u;
  DocumentServices& services = Services();
  const EmbeddedFontKey key{name, style};
  // Creates the slot if the key is new, so even a font without data leaves an entry that
  // FindEmbeddedFont returns.
  std::shared_ptr<EmbeddedFont>& font = services.fonts[key];
  if (!font) font = std::make_shared<EmbeddedFont>();
  services.families[key].insert(name);
  if (!data.empty()) {
    // Registering a face again replaces the bytes inside the same EmbeddedFont, so holders of the
    // shared pointer see the new data.
    font->data = std::make_shared<const std::vector<UInt8>>(std::move(data));
    return font;
  }
  // Without data the key is noted for IsMissingFont and the caller gets null, although the entry
  // itself stays in the map.
  services.missing.insert(key);
  font->flags |= EmbeddedFont::kEmpty;
  return nullptr;
}

// Returns only faces that have data; an entry kept for an empty font counts as absent here.
std::shared_ptr<EmbeddedFont> SimpleFlowDocument::GetEmbeddedFont(StringRef family, bool bold, bool italic) const {
  if (!m_services) return nullptr;
  auto it = m_services->fonts.find(LookupKey(family, bold, italic));
  if (it == m_services->fonts.end() || !it->second->HasData()) return nullptr;
  return it->second;
}

// Unlike GetEmbeddedFont this also returns entries without data. The pointer is owned by the
// services and must not be kept beyond the document.
const EmbeddedFont* SimpleFlowDocument::FindEmbeddedFont(StringRef family, bool bold, bool italic) const {
  if (!m_services) return nullptr;
  auto it = m_services->fonts.find(LookupKey(family, bold, italic));
  return it == m_services->fonts.end() ? nullptr : it->second.get();
}

// Appends to the list and leaves what is already in it. Entries without data are included.
void SimpleFlowDocument::GetAllEmbeddedFonts(std::vector<EmbeddedFontEntry>& out) const {
  if (!m_services) return;
  for (const auto& [key, font] : m_services->fonts) out.push_back(EmbeddedFontEntry{key, font});
}

namespace {

// Lowers ASCII letters only and so does not depend on the C locale; the bytes of other UTF-8
// characters stay as they are.
std::string LowerFamily(StringRef family) {
  std::string out = family.ToStdString();
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void SimpleFlowDocument::SetFontSubstitute(StringRef family, StringRef substitute) {
  if (family.IsEmpty() || substitute.IsEmpty()) return;
  // The first one given stays, so that names handed out stay valid.
  Services().font_substitutes.emplace(LowerFamily(family), substitute.ToStdString());
}

StringRef SimpleFlowDocument::GetFontSubstitute(StringRef family) const {
  if (!m_services || m_services->font_substitutes.empty()) return StringRef();
  auto it = m_services->font_substitutes.find(LowerFamily(family));
  return it != m_services->font_substitutes.end() ? StringRef(it->second) : StringRef();
}

bool SimpleFlowDocument::HasFontSubstitutes() const { return m_services && !m_services->font_substitutes.empty(); }

// Has to be set before a family is first resolved, because ResolveFontSubstitute keeps its
// decision for that family.
void SimpleFlowDocument::SetFamilyProbe(FamilyProbe probe) { Services().family_probe = probe; }

// Decides once per family whether its substitute is taken and keeps the answer. The test for an
// embedded face is made on each call instead, since it depends on the bold and italic asked for.
StringRef SimpleFlowDocument::ResolveFontSubstitute(StringRef family, bool bold, bool italic, FamilyProbe probe) {
  if (!m_services || m_services->font_substitutes.empty()) return StringRef();
  const std::string key = LowerFamily(family);
  auto it = m_services->font_substitutes.find(key);
  if (it == m_services->font_substitutes.end()) return StringRef();
  // The face the document carries is used as it is.
  if (GetEmbeddedFont(family, bold, italic) != nullptr) return StringRef();
  auto [taken, added] = m_services->substitute_taken.try_emplace(key, false);
  if (added) {
    // A probe set on the document goes before the one passed in.
    if (m_services->family_probe != nullptr) probe = m_services->family_probe;
    const StringRef substitute(it->second);
    bool carried = false;
    // Any of the four combinations of bold and italic is enough for the substitute to count as
    // carried.
    for (int style = 0; style < 4 && !carried; ++style)
      carried = GetEmbeddedFont(substitute, (style & 1) != 0, (style & 2) != 0) != nullptr;
    const std::string name = family.ToStdString();
    // The substitute is taken when the probe does not report the family itself, and the substitute
    // is either embedded or reported by the probe. Without a probe only an embedded substitute
    // counts.
    taken->second = !(probe != nullptr && probe(name)) && (carried || (probe != nullptr && probe(it->second)));
  }
  return taken->second ? StringRef(it->second) : StringRef();
}

bool SimpleFlowDocument::IsMissingFont(StringRef family, bool bold, bool italic) const {
  return m_services && m_services->missing.count(LookupKey(family, bold, italic)) != 0;
}

std::vector<std::string> SimpleFlowDocument::GetEmbeddedFontFamilies(StringRef family, bool bold, bool italic) const {
  std::vector<std::string> out;
  if (!m_services) return out;
  auto it = m_services->families.find(LookupKey(family, bold, italic));
  if (it != m_services->families.end()) out.assign(it->second.begin(), it->second.end());
  return out;
}

// ---- Content roots ----

void SimpleFlowDocument::GetContentRoots(std::vector<iContentNode*>& out) {
  out.clear();
  out.push_back(m_body);
  // Header first, even, odd; footer first, even, odd.
  static const Int32 kSlots[6][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}};
  for (iContentElement* c = m_body->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (!IsA(c, ElementKind::kSection)) continue;
    const auto* section = static_cast<const DocumentSection*>(c);
    for (const auto& slot : kSlots) {
      iContentNode* root = section->GetHeaderFooter(slot[0], slot[1]);
      // Sections can share header and footer content, so a root already listed is not added again;
      // it keeps the place of its first section.
      if (root != nullptr && std::find(out.begin(), out.end(), root) == out.end()) out.push_back(root);
    }
  }
}

// The groups for special notes hang outside the body and outside the sections, so they are added
// here. Those not made yet are null and left out.
void SimpleFlowDocument::GetAllContentRoots(std::vector<iContentNode*>& out) {
  GetContentRoots(out);
  for (SimpleGroup* g : m_special_footnotes)
    if (g != nullptr) out.push_back(g);
  for (SimpleGroup* g : m_special_endnotes)
    if (g != nullptr) out.push_back(g);
}

// Gives a root its number on first request and the same record after that. The body gets null,
// since its number 0 is implied.
std::shared_ptr<ContentRootRecord> SimpleFlowDocument::GetNodeResource(iContentNode* node) {
  if (node == nullptr || node == m_body) return nullptr;
  DocumentServices& services = Services();
  auto it = services.node_numbers.find(node);
  if (it != services.node_numbers.end()) return services.resources[it->second];
  // One more than the highest number in use: with 1, 2 and 5 the next is 6. If the root numbered 5
  // is destroyed first, the next is 3.
  const Int32 last = services.resources.empty() ? 0 : services.resources.rbegin()->first;
  if (last == 0x7FFFFFFF) return nullptr;  // numbers exhausted
  auto record = std::make_shared<ContentRootRecord>();
  record->node = node;
  record->number = last + 1;
  services.resources[record->number] = record;
  services.node_numbers[node] = record->number;
  return record;
}

std::shared_ptr<ContentRootRecord> SimpleFlowDocument::GetResource(Int32 number) const {
  if (number == 0 || !m_services) return nullptr;
  auto it = m_services->resources.find(number);
  return it == m_services->resources.end() ? nullptr : it->second;
}

// Only nodes without a parent are roots. The body gives 0; a child, a null or a root that was
// never numbered gives -1.
Int32 SimpleFlowDocument::GetNodeResourceNumber(const iContentNode* node) const {
  if (node == nullptr || node->GetParent() != nullptr) return -1;
  if (node == m_body) return 0;
  if (!m_services) return -1;
  auto it = m_services->node_numbers.find(node);
  return it == m_services->node_numbers.end() ? -1 : it->second;
}

// ---- Listeners ----

void SimpleFlowDocument::AddResourceListener(iResourceChangeListener* listener) {
  // Adding a listener twice makes it hear each event twice; RemoveResourceListener takes out all
  // its entries at once.
  if (listener != nullptr) Services().listeners.push_back(listener);
}

void SimpleFlowDocument::RemoveResourceListener(iResourceChangeListener* listener) {
  if (!m_services) return;
  auto& l = m_services->listeners;
  l.erase(std::remove(l.begin(), l.end(), listener), l.end());
}

// A copy of the list is walked so that a listener may remove itself.
void SimpleFlowDocument::NotifyElementRemoved(iContentElement* element) {
  if (!m_services || m_services->listeners.empty()) return;
  // Listeners added or removed during the round take effect from the next one.
  const std::vector<iResourceChangeListener*> listeners = m_services->listeners;
  for (iResourceChangeListener* l : listeners) l->OnElementRemoved(element);
}

void SimpleFlowDocument::NotifyElementCopied(const iContentElement* source, iContentElement* copy) {
  if (!m_services || m_services->listeners.empty()) return;
  const std::vector<iResourceChangeListener*> listeners = m_services->listeners;
  for (iResourceChangeListener* l : listeners) l->OnElementCopied(source, copy);
}

void SimpleFlowDocument::NotifyResource(Int32 value) {
  if (!m_services || m_services->listeners.empty()) return;
  const std::vector<iResourceChangeListener*> listeners = m_services->listeners;
  for (iResourceChangeListener* l : listeners) l->OnResourceNotification(value);
}

// Called by DestroyElement before the destructor runs, so listeners still get a whole element.
// Afterwards the number of a destroyed root is given up.
void SimpleFlowDocument::ElementDestroyed(iContentElement* e) {
  if (!m_services) return;
  NotifyElementRemoved(e);
  if (const iContentNode* n = e->AsContentNode()) {
    auto it = m_services->node_numbers.find(n);
    if (it != m_services->node_numbers.end()) {
      auto record = m_services->resources.find(it->second);
      if (record != m_services->resources.end()) {
        // Others may hold the record through its shared pointer, so its node is cleared before the
        // map lets it go.
        record->second->node = nullptr;
        m_services->resources.erase(record);
      }
      m_services->node_numbers.erase(it);
    }
  }
}

void SimpleFlowDocument::FlagRandomElementsChanged(UInt32 seed, UInt32 count) {
  if (count == 0) return;
  std::vector<iContentElement*> all;
  // The walk starts at the body and therefore yields at least one element, so the remainder taken
  // by the list's size below cannot divide by zero.
  for (ElementTreeWalker walk(m_body, 0); !walk.IsEnd(); walk.Next()) all.push_back(walk.Current());
  Common::XorShiftRandom random(seed + 1);
  // An element may be drawn more than once; each draw that comes out even
  // counts.
  for (UInt32 marked = 0; marked < count;) {
    iContentElement* e = all[random.Next() % all.size()];
    if (random.Next() % 2 == 0) {
      e->SetFlags(ElementFlag::kChanged);
      ++marked;
    }
  }
}

// ---- Names ----

void SimpleFlowDocument::SetNamedValue(StringRef name, StringRef value) {
  Services().named_values[name.ToStdString()] = value.ToStdString();
}

// Leaves the output string untouched when the name is unknown.
bool SimpleFlowDocument::LookupNamedValue(StringRef name, std::string& value) const {
  if (!m_services) return false;
  auto it = m_services->named_values.find(name.ToStdString());
  if (it == m_services->named_values.end()) return false;
  value = it->second;
  return true;
}

void SimpleFlowDocument::SetDocumentName(StringRef name) { Services().name = name.ToStdString(); }

StringRef SimpleFlowDocument::GetDocumentName() const {
  if (!m_services) return StringRef();
  return StringRef(m_services->name.data(), static_cast<UInt32>(m_services->name.size()));
}

}  // namespace Layout
}  // namespace kyv
