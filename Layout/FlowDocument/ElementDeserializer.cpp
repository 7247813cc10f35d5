#include "Layout/FlowDocument/ElementDeserializer.h"

namespace kyv {
namespace Layout {

namespace {
std::string Key(StringRef k) { return std::string(k.Data() != nullptr ? k.Data() : "", k.Size()); }
}  // namespace

ElementDeserializer::ElementDeserializer(iContentNode& target) : m_target(target) {}
ElementDeserializer::~ElementDeserializer() = default;

KeyValueSerializerBase& ElementDeserializer::Put(StringRef key, double value) {
  if (m_frames.empty()) return *this;
  Frame& f = m_frames.back();
  if (f.kind == Kind::kElement || f.kind == Kind::kListInfo) f.numbers[Key(key)] = value;
  if (f.kind == Kind::kNumbers) f.list.push_back(value);
  return *this;
}

KeyValueSerializerBase& ElementDeserializer::Put(StringRef key, bool value) { return Put(key, value ? 1.0 : 0.0); }

KeyValueSerializerBase& ElementDeserializer::PutNull(StringRef) { return *this; }

KeyValueSerializerBase& ElementDeserializer::Put(StringRef key, StringRef value) {
  if (!m_frames.empty() && m_frames.back().kind == Kind::kElement) m_frames.back().texts[Key(key)] = Key(value);
  return *this;
}

KeyValueSerializerBase& ElementDeserializer::StartArray(StringRef key) {
  Frame next;
  next.kind = Kind::kIgnore;
  if (!m_frames.empty()) {
    Frame& f = m_frames.back();
    std::string k = Key(key);
    if ((f.kind == Kind::kElement || f.kind == Kind::kRoot) && k == "Children") {
      if (f.kind == Kind::kElement) Build(f);
      next.kind = f.node != nullptr ? Kind::kChildren : Kind::kIgnore;
    } else if (f.kind == Kind::kElement && k == "InnerPadding") {
      next.kind = Kind::kNumbers;
      next.key = k;
    }
  }
  m_frames.push_back(std::move(next));
  return *this;
}

KeyValueSerializerBase& ElementDeserializer::EndArray() {
  if (m_frames.empty()) return *this;
  Frame done = std::move(m_frames.back());
  m_frames.pop_back();
  if (done.kind == Kind::kNumbers && !m_frames.empty()) {
    for (size_t i = 0; i < done.list.size() && i < 4; ++i) {
      m_frames.back().numbers[done.key + std::to_string(i)] = done.list[i];
    }
  }
  return *this;
}

KeyValueSerializerBase& ElementDeserializer::StartObject(StringRef key) {
  // Nesting is bounded like the writer's, so hostile streams stay cheap.
  if (m_frames.size() > static_cast<size_t>(kMaxNestingDepth) * 2 + 8) {
    throw BadDocumentException("depth <= 256", __LINE__, __FILE__, KYV_FUNCTION, "flow record nested too deeply", 0);
  }
  std::string k = Key(key);
  Frame next;
  next.kind = Kind::kIgnore;
  if (m_frames.empty()) {
    if (k == "Document") {
      next.kind = Kind::kRoot;
      next.node = &m_target;
    }
  } else {
    Frame& f = m_frames.back();
    if (f.kind == Kind::kChildren && k.empty()) {
      next.kind = Kind::kElement;
    } else if (f.kind == Kind::kElement && k == "ListInfo") {
      next.kind = Kind::kListInfo;
    }
  }
  m_frames.push_back(std::move(next));
  return *this;
}

KeyValueSerializerBase& ElementDeserializer::EndObject() {
  if (m_frames.empty()) return *this;
  if (m_frames.back().kind == Kind::kElement) Build(m_frames.back());
  Frame done = std::move(m_frames.back());
  m_frames.pop_back();
  if (done.kind == Kind::kListInfo && !m_frames.empty()) {
    for (const auto& [k, v] : done.numbers) m_frames.back().numbers["ListInfo." + k] = v;
  }
  return *this;
}

void ElementDeserializer::Build(Frame& f) {
  if (f.built) return;
  f.built = true;
  // The frame being built is the top one; its parent node lies below it.
  iContentNode* parent = nullptr;
  for (size_t i = m_frames.size() - 1; i > 0; --i) {
    const Frame& below = m_frames[i - 1];
    if (below.kind == Kind::kRoot || below.kind == Kind::kElement) {
      parent = below.node;
      break;
    }
  }
  if (parent == nullptr) return;
  auto num = [&f](const char* k, double fallback) {
    auto it = f.numbers.find(k);
    return it != f.numbers.end() ? it->second : fallback;
  };
  auto text = [&f](const char* k) {
    auto it = f.texts.find(k);
    return it != f.texts.end() ? it->second : std::string();
  };
  auto to_int = [](double v) { return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<Int32>(v) : 0; };
  Int32 type = to_int(num("Type", 0));
  iContentElement* e = nullptr;
  iContentNode* node = nullptr;
  std::string t = text("Text"), href = text("HRef");
  switch (type) {
    case 7:
      e = f.texts.count("HRef") != 0 ? static_cast<iContentElement*>(parent->AddHyperLinkTextRun(StringRef(t), StringRef(href)))
                                     : parent->AddTextRun(StringRef(t));
      break;
    case 8: node = parent->AddGroup(); break;
    case 12: {
      SimpleBox* b = parent->AddBox();
      for (int i = 0; i < 4; ++i) b->padding[i] = to_int(num(("InnerPadding" + std::to_string(i)).c_str(), 0));
      b->background_argb = static_cast<UInt32>(num("Background", 0));
      node = b;
      break;
    }
    case 14: {
      SimpleParagraph* p = parent->AddParagraph();
      if (p != nullptr && f.numbers.count("ListInfo.ListId") != 0) {
        p->AttachToList(to_int(num("ListInfo.ListId", 0)), to_int(num("ListInfo.IndentationLevel", 0)));
        p->GetListItemInfo()->restart = num("ListInfo.RestartNumberingOverride", 0) != 0;
      }
      node = p;
      break;
    }
    case 23: {
      SimpleFlowDocument* doc = parent->GetResourceProvider();
      DocumentSection* s = doc->New<DocumentSection>(parent, doc);
      parent->AppendChild(s);
      s->page_break_type = to_int(num("PageBreakType", 1));
      s->vertical_justification = to_int(num("VerticalJustification", 1));
      s->name = text("Name");
      node = s;
      break;
    }
    case 31: e = parent->AddPositionalTab(to_int(num("Alignment", 0))); break;
    case 39: {
      Int32 st = to_int(num("SignalType", 1));
      e = parent->AddSignal(static_cast<SignalType>(st >= 0 && st <= 7 ? st : 1));
      break;
    }
    case 40: {
      Int32 kind = to_int(num("Kind", 0));
      SimpleDynamicTextRun* d =
          parent->AddDynamicTextRun(static_cast<DynamicContentType>(kind >= 0 && kind <= 9 ? kind : 0));
      d->SetNumberFormat(static_cast<UInt8>(to_int(num("NumberFormat", 0))));
      d->SetText(StringRef(t));
      d->SetLinkTarget(StringRef(href));
      e = d;
      break;
    }
    default: break;  // classes not rebuilt here are left out
  }
  if (node != nullptr) e = node;
  if (e == nullptr) return;
  ++m_created;
  e->SetProperty(7, PropertyValue::Number(num("Flags", 0)));
  m_frames.back().node = node;
}

}  // namespace Layout
}  // namespace kyv
