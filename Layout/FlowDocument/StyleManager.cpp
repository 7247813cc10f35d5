#include "Layout/FlowDocument/StyleManager.h"

#include <typeinfo>

#include "Common/HashingSerializer.h"
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

// ---- References ----

namespace detail {

template <>
void StyleRefOps<iTextStyle>::AddRef(iStyleManager* m, Int32 id) { m->AddTextStyleRef(id); }
template <>
void StyleRefOps<iTextStyle>::Release(iStyleManager* m, Int32 id) noexcept {
  try {
    m->ReleaseTextStyleRef(id);
  } catch (...) {
  }
}
template <>
iTextStyle* StyleRefOps<iTextStyle>::Resolve(iStyleManager* m, Int32 id) { return m->ResolveTextStyle(id); }

template <>
void StyleRefOps<iParagraphStyle>::AddRef(iStyleManager* m, Int32 id) { m->AddParagraphStyleRef(id); }
template <>
void StyleRefOps<iParagraphStyle>::Release(iStyleManager* m, Int32 id) noexcept {
  try {
    m->ReleaseParagraphStyleRef(id);
  } catch (...) {
  }
}
template <>
iParagraphStyle* StyleRefOps<iParagraphStyle>::Resolve(iStyleManager* m, Int32 id) {
  return m->ResolveParagraphStyle(id);
}

template <>
void StyleRefOps<iListStyle>::AddRef(iStyleManager* m, Int32 id) { m->AddListStyleRef(id); }
template <>
void StyleRefOps<iListStyle>::Release(iStyleManager* m, Int32 id) noexcept {
  try {
    m->ReleaseListStyleRef(id);
  } catch (...) {
  }
}
template <>
iListStyle* StyleRefOps<iListStyle>::Resolve(iStyleManager* m, Int32 id) { return m->ResolveListStyle(id); }

}  // namespace detail

// ---- Handles ----

void FrugalTextStyle::BeginEdit() { m_manager->TextStore().BeginEdit(this); }
void FrugalParagraphStyle::BeginEdit() { m_manager->ParagraphStore().BeginEdit(this); }

// ---- Stores ----

namespace {

// The values of a handle or a plain style, when they are exactly of the
// stored kind; a derived style (an inheritable one) is copied through its
// resolved getters instead.
const SimpleTextStyle* StoredValues(const iTextStyle& style, const SimpleTextStyle*) {
  if (const auto* handle = dynamic_cast<const FrugalTextStyle*>(&style)) return handle->Values().get();
  return typeid(style) == typeid(SimpleTextStyle) ? static_cast<const SimpleTextStyle*>(&style) : nullptr;
}
const SimpleParagraphStyle* StoredValues(const iParagraphStyle& style, const SimpleParagraphStyle*) {
  if (const auto* handle = dynamic_cast<const FrugalParagraphStyle*>(&style)) return handle->Values().get();
  return typeid(style) == typeid(SimpleParagraphStyle) ? static_cast<const SimpleParagraphStyle*>(&style) : nullptr;
}

}  // namespace

template <typename V, typename H>
UInt32 StyleStore<V, H>::InternHash(const V& values) {
  // The name counts: styles that differ only in their names are kept apart.
  HashingSerializer h(true);
  h.Put(StringRef(), values.GetName());
  h.Put(StringRef(), values.GetHash());
  return h.GetHash();
}

template <>
bool StyleStore<SimpleTextStyle, FrugalTextStyle>::SameValues(const SimpleTextStyle& a, const SimpleTextStyle& b) {
  return a.IsIdentical(b);
}
template <>
bool StyleStore<SimpleParagraphStyle, FrugalParagraphStyle>::SameValues(const SimpleParagraphStyle& a,
                                                                         const SimpleParagraphStyle& b) {
  return a.IsIdenticalParagraph(b);
}

template <typename V, typename H>
Int32 StyleStore<V, H>::AddHandle(std::shared_ptr<V> values) {
  const Int32 id = Count();
  KYV_LAYOUT_ASSERT(id < 0x7FFFFFFF);
  m_handles.push_back(std::make_unique<H>(m_owner, std::move(values)));
  return id;
}

template <typename V, typename H>
Int32 StyleStore<V, H>::Intern(const V& values) {
  const UInt32 hash = InternHash(values);
  auto found = m_table.find(hash);
  if (found != m_table.end() && SameValues(*found->second, values)) return AddHandle(found->second);
  auto copy = std::make_shared<V>(values);
  // On a collision the entry already in the table stays.
  if (found == m_table.end()) m_table.emplace(hash, copy);
  return AddHandle(std::move(copy));
}

template <typename V, typename H>
Int32 StyleStore<V, H>::CreateEmpty() {
  const Int32 id = AddHandle(m_prototype);
  BeginEdit(m_handles.back().get());
  return id;
}

template <typename V, typename H>
void StyleStore<V, H>::BeginEdit(H* handle) {
  if (handle == m_current) return;
  if (m_current != nullptr) {
    const UInt32 hash = InternHash(*m_scratch);
    auto found = m_table.find(hash);
    if (found != m_table.end() && SameValues(*found->second, *m_scratch)) {
      m_current->m_values = found->second;  // the scratch stays the scratch
    } else {
      m_table[hash] = m_scratch;
      m_scratch = std::make_shared<V>();
    }
  }
  *m_scratch = *handle->m_values;
  handle->m_values = m_scratch;
  m_current = handle;
}

template <typename V, typename H>
H* StyleStore<V, H>::Resolve(Int32 id) const {
  // Identifiers come only from this store; one it never gave out is refused
  // rather than read past the list.
  KYV_LAYOUT_ASSERT(id >= 0 && id < Count());
  return m_handles[static_cast<size_t>(id)].get();
}

template class StyleStore<SimpleTextStyle, FrugalTextStyle>;
template class StyleStore<SimpleParagraphStyle, FrugalParagraphStyle>;

// ---- Iteration ----

namespace {

class FrugalTextStyleIterator : public iStyleManager::iStyleIterator<iTextStyle> {
public:
  using Table = StyleStore<SimpleTextStyle, FrugalTextStyle>::Table;
  explicit FrugalTextStyleIterator(const Table& table) : m_at(table.begin()), m_end(table.end()) {}
  // A fresh iterator stands on the first entry as it is.
  void Next() override {
    if (m_at == m_end) return;
    do {
      ++m_at;
    } while (m_at != m_end && !m_at->second);
  }
  const iTextStyle* Get() const override { return m_at != m_end ? m_at->second.get() : nullptr; }
  bool IsValid() const override { return m_at != m_end; }

private:
  Table::const_iterator m_at;
  Table::const_iterator m_end;
};

}  // namespace

std::unique_ptr<iStyleManager::iStyleIterator<iTextStyle>> FrugalStyleManager::IterateTextStyles() const {
  return std::make_unique<FrugalTextStyleIterator>(m_texts.GetTable());
}

// ---- Manager ----

FrugalStyleManager::FrugalStyleManager() : m_paragraphs(this), m_texts(this) {
  m_default.SetFontFace("Arial");
  m_default.SetFontSize(11.0);
}

FrugalStyleManager::~FrugalStyleManager() {
  // References in the name maps call back into this manager: drop them first.
  m_namedParagraphs.clear();
  m_namedTexts.clear();
}

StyleRef<iTextStyle> FrugalStyleManager::CreateTextStyle(const iTextStyle& source) {
  if (const SimpleTextStyle* values = StoredValues(source, static_cast<const SimpleTextStyle*>(nullptr)))
    return StyleRef<iTextStyle>(this, m_texts.Intern(*values));
  SimpleTextStyle temp;
  temp.CopyFormatting(source, false);
  temp.SetName(source.GetName());
  return StyleRef<iTextStyle>(this, m_texts.Intern(temp));
}

StyleRef<iTextStyle> FrugalStyleManager::CreateTextStyle() { return StyleRef<iTextStyle>(this, m_texts.CreateEmpty()); }

StyleRef<iParagraphStyle> FrugalStyleManager::CreateParagraphStyle(const iParagraphStyle& source) {
  if (const SimpleParagraphStyle* values = StoredValues(source, static_cast<const SimpleParagraphStyle*>(nullptr)))
    return StyleRef<iParagraphStyle>(this, m_paragraphs.Intern(*values));
  SimpleParagraphStyle temp;
  temp.CopyParagraphFormatting(source, false);
  temp.SetName(source.GetName());
  return StyleRef<iParagraphStyle>(this, m_paragraphs.Intern(temp));
}

StyleRef<iParagraphStyle> FrugalStyleManager::CreateParagraphStyle() {
  return StyleRef<iParagraphStyle>(this, m_paragraphs.CreateEmpty());
}

iParagraphStyle* FrugalStyleManager::FindParagraphStyle(StringRef name) {
  if (name == StringRef("Default")) return &m_default;
  static const StringRef kPrefix("Style ");
  if (name.Size() <= kPrefix.Size() || StringRef(name.Data(), kPrefix.Size()) != kPrefix) return nullptr;
  Int32 number = 0;
  const StringRef digits(name.Data() + kPrefix.Size(), name.Size() - kPrefix.Size());
  if (!digits.ToInt32(&number) || number < 1 || number > GetParagraphStyleCount()) return nullptr;
  return m_paragraphs.Resolve(number - 1);
}

StyleRef<iTextStyle> FrugalStyleManager::LookupTextStyle(StringRef name) {
  auto it = m_namedTexts.find(name.ToStdString());
  return it != m_namedTexts.end() ? it->second : StyleRef<iTextStyle>();
}

StyleRef<iParagraphStyle> FrugalStyleManager::LookupParagraphStyle(StringRef name) {
  auto it = m_namedParagraphs.find(name.ToStdString());
  return it != m_namedParagraphs.end() ? it->second : StyleRef<iParagraphStyle>();
}

StyleRef<iTextStyle> FrugalStyleManager::GetNamedTextStyle(StringRef name) {
  StyleRef<iTextStyle>& entry = m_namedTexts[name.ToStdString()];
  if (entry.GetManager() == nullptr) {
    entry = CreateTextStyle();
    entry.Resolve()->SetName(name);
  }
  return entry;
}

StyleRef<iParagraphStyle> FrugalStyleManager::GetNamedParagraphStyle(StringRef name) {
  StyleRef<iParagraphStyle>& entry = m_namedParagraphs[name.ToStdString()];
  if (entry.GetManager() == nullptr) {
    entry = CreateParagraphStyle();
    entry.Resolve()->SetName(name);
  }
  return entry;
}

StyleRef<iListStyle> FrugalStyleManager::CreateListStyle(const iListStyle& source) {
  const Int32 id = static_cast<Int32>(m_listStyles.Size());
  m_listStyles.PushBack(std::make_unique<SimpleListStyle>(source));
  m_listCounts.PushBack(0);
  AddListStyleRef(id);
  return StyleRef<iListStyle>(this, id);
}

StyleRef<iListStyle> FrugalStyleManager::CreateListStyle() {
  const Int32 id = static_cast<Int32>(m_listStyles.Size());
  m_listStyles.PushBack(std::make_unique<SimpleListStyle>());
  m_listCounts.PushBack(0);
  AddListStyleRef(id);
  return StyleRef<iListStyle>(this, id);
}

void FrugalStyleManager::SetDefaultParagraphStyle(const iParagraphStyle& style) {
  m_default.iParagraphStyle::CopyFrom(style);
}

void FrugalStyleManager::SetDefaultTextStyle(const iTextStyle& style) { m_default.iTextStyle::CopyFrom(style); }

void FrugalStyleManager::SerializeStyles(KeyValueSerializerBase& w, UInt32 flags) const {
  w.StartObject(StringRef("DefaultTextStyle"));
  static_cast<const iTextStyle&>(m_default).Serialize(w, flags & 1);
  w.EndObject();
  w.StartObject(StringRef("DefaultParagraphStyle"));
  m_default.Serialize(w, flags & 1);
  w.EndObject();
  auto named = [&w, flags](const char* key, const auto& styles) {
    if (styles.empty()) return;
    w.StartObject(StringRef(key));
    for (const auto& [name, ref] : styles) {
      const auto* style = ref.Resolve();
      if (style == nullptr) continue;
      w.StartObject(StringRef(name));
      style->Serialize(w, flags & 1);
      w.EndObject();
    }
    w.EndObject();
  };
  named("NamedTextStyles", m_namedTexts);
  named("NamedParagraphStyles", m_namedParagraphs);
}

std::string FrugalStyleManager::FontVariantKey(const iTextStyle& style) {
  std::string key = style.GetFontFace().ToStdString();
  if (style.GetBold()) key += "_B";
  if (style.GetItalic()) key += "_I";
  if (style.GetTextClass() == 4) key += "_MATH";
  return key;
}

FontUseRecord& FrugalStyleManager::FontUse(const std::string& key) {
  std::unique_ptr<FontUseRecord>& record = m_fontUse[key];
  if (!record) {
    record = std::make_unique<FontUseRecord>();
    record->key = key;
  }
  return *record;
}

void FrugalStyleManager::RegisterFontUse(const iTextStyle& style, StringRef text) {
  FontUseRecord& record = FontUse(FontVariantKey(style));
  if (record.characters.CoversText(text)) return;
  record.characters.AddText(text);
}

const FontUseRecord* FrugalStyleManager::GetFontUse(const iTextStyle& style) { return &FontUse(FontVariantKey(style)); }

void FrugalStyleManager::AddListStyleRef(Int32 id) { ++m_listCounts[id]; }
void FrugalStyleManager::ReleaseListStyleRef(Int32 id) { --m_listCounts[id]; }
SimpleListStyle* FrugalStyleManager::ResolveListStyle(Int32 id) { return m_listStyles[id].get(); }
Int32 FrugalStyleManager::GetListStyleRefCount(Int32 id) const { return m_listCounts[id]; }

}  // namespace Layout
}  // namespace kyv
