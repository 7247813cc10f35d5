/*
 * Wraps tinyxml2 in shared node, element, attribute and document objects and builds XML output as
 * a tree. The tinyxml2 document owns the real nodes; a wrapper only points at one through m_impl
 * and keeps wrappers of its children in m_children. Elements from CreateElement are also listed in
 * m_unattached until they are linked, so that the document can delete those never used. The writer
 * keeps the open nodes on a stack, links each new element to the top at once, and prints nothing
 * until Flush writes the node closed last. Text and attribute values are filtered on their way
 * into the tree.
 */
#include <algorithm>
#include "office_b2x/TovalisGlue/b2x_xml.h"

#include <tinyxml2.h>

#include <cstring>
#include <utility>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Common/b2x_messages.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"

namespace kyv {

namespace {

// Stands in for malformed UTF-8 and for unpaired surrogates, so bad input costs one character and
// not the whole text.
constexpr UInt32 kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at bytes[i]; a malformed one gives U+FFFD and
// consumes one byte.
UInt32 DecodeUtf8(const std::string& bytes, size_t& i) {
  // The lead byte gives the length, the first payload bits and the smallest code point allowed for
  // that length. C3 A9 starts with 3 and becomes (3 << 6) | 0x29 = 0xE9.
  const auto b0 = static_cast<UInt8>(bytes[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len = 0;
  UInt32 cp = 0;
  UInt32 min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the end of the string is refused before its missing bytes would be read.
  if (i + len > bytes.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<UInt8>(bytes[i + k]);
    // Only the lead byte is consumed on a bad continuation, so the byte that broke the sequence is
    // decoded anew: E2 41 gives U+FFFD and then A.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past the Unicode range and encoded surrogates. C0 80 decodes to
  // 0, below the minimum 0x80, and is replaced.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

// Expects a code point up to 0x10FFFF. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02
// and 0x80 | 0x2C, that is E2 82 AC.
void AppendUtf8(std::string& out, UInt32 cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Rebuilds the string from the code points that keep accepts. Malformed sequences come out as
// U+FFFD if keep lets that through, so the result is valid UTF-8 even where no character is
// dropped.
template <typename Keep>
void FilterCodePoints(std::string& value, Keep keep) {
  bool plain = true;
  // Text made up only of bytes 0x20 to 0x7F needs neither filtering nor repair and is left
  // untouched without a copy.
  for (char c : value) {
    const auto b = static_cast<UInt8>(c);
    if (b < 0x20 || b >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return;
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    const UInt32 cp = DecodeUtf8(value, i);
    if (keep(cp)) AppendUtf8(out, cp);
  }
  value = std::move(out);
}

std::string QualifiedName(const std::string& prefix, const std::string& localName) {
  return prefix.empty() ? localName : prefix + ":" + localName;
}

// Prints the node with its whole subtree in compact form, without line breaks or indentation
// added.
std::string Print(const tx::XMLNode* node) {
  tx::XMLPrinter printer(nullptr, true, 0);
  node->Accept(&printer);
  const int size = printer.CStrSize();
  // CStrSize counts the terminating zero, which must not enter the string.
  return std::string(printer.CStr(), size > 0 ? static_cast<size_t>(size - 1) : 0);
}

}  // namespace

// The filter for attribute values: of the characters below 0x20 only the tab stays, so line feeds
// and carriage returns are dropped too.
void StripControlChars(std::string& value) {
  FilterCodePoints(value, [](UInt32 cp) { return cp > 0x1F || cp == 0x09; });
}

// The filter for element text, which keeps line feeds and carriage returns besides the tab.
void CleanXmlText(std::string& value) {
  FilterCodePoints(value, [](UInt32 cp) { return cp > 0x1F || cp == 0x09 || cp == 0x0A || cp == 0x0D; });
}

std::string Utf16ToUtf8Lenient(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const UInt32 u = units[i];
    // A high surrogate joins only with a low one directly after it. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, and the extra increment skips the second unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// b2x_XmlNode

b2x_XmlNode::~b2x_XmlNode() = default;

std::shared_ptr<b2x_XmlElement> b2x_XmlNode::AsElement() { return nullptr; }

// Makes a new wrapper over the same node, without an owner. A child appended through it enters the
// tree but not the m_children of this wrapper.
std::shared_ptr<b2x_XmlElement> b2x_XmlNode::ToElement() {
  if (!m_impl || !m_impl->ToElement()) return nullptr;
  return std::make_shared<b2x_XmlElement>(m_impl->ToElement());
}

// Precondition: both nodes belong to the same tinyxml2 document. Links the real node at the end,
// records the wrapper, and takes the element off its owner's unattached list, since from now on
// the tree deletes it.
void b2x_XmlNode::LinkSameDocument(const std::shared_ptr<b2x_XmlNode>& child) {
  m_impl->InsertEndChild(child->m_impl);
  m_children.push_back(child);
  if (child->m_owner) {
    if (tx::XMLElement* e = child->m_impl->ToElement()) child->m_owner->m_unattached.erase(e);
  }
}

void b2x_XmlNode::AppendChild(const std::shared_ptr<b2x_XmlNode>& child) {
  if (!(m_impl && child && child->m_impl))
    throw b2x_nullptr_exception("m_impl && child && child->m_impl", __LINE__, __FILE__,
                                KYV_FUNCTION, b2x_msg::kNullPtr, 1);
  if (child->m_impl->GetDocument() == m_impl->GetDocument()) {
    LinkSameDocument(child);
    return;
  }
  // Another document's element: copied under this document's root element,
  // or made the root of an empty document.
  auto element = child->ToElement();
  // The import needs an element, because only elements are copied, and an owner, through which the
  // root is found.
  if (!element || !m_owner) B2X_THROW("m_owner", b2x_msg::kUnexpected);
  std::shared_ptr<b2x_XmlNode> target = m_owner->RootElement();
  // RootElement returns a wrapper even for an empty document, but one whose m_impl is null, so
  // both are tested.
  if (!target || !target->m_impl) target = m_owner->shared_from_this();
  ImportElement(element, target);
}

// Clones the subtree into the target's document and links the copy; the source element stays where
// it was. The target needs an owner, as the constructor of the new wrapper checks for one.
std::shared_ptr<b2x_XmlElement> b2x_XmlNode::ImportElement(
    const std::shared_ptr<b2x_XmlElement>& element, const std::shared_ptr<b2x_XmlNode>& target) {
  tx::XMLDocument* doc = target->m_impl->GetDocument();
  tx::XMLNode* copy = element->m_impl->DeepClone(doc);
  auto wrapper = std::make_shared<b2x_XmlElement>(copy->ToElement(), target->m_owner);
  target->LinkSameDocument(wrapper);
  return wrapper;
}

void b2x_XmlNode::AppendAttribute(const std::shared_ptr<b2x_XmlAttribute>& attribute) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  tx::XMLElement* e = m_impl->ToElement();
  if (!e || !attribute) B2X_THROW("m_impl->ToElement()", b2x_msg::kUnexpected);
  e->SetAttribute(attribute->m_name.c_str(), attribute->m_value.c_str());
}

// Only a direct child is accepted. Its node is destroyed and not merely unlinked, so the wrapper
// passed in is empty afterwards.
void b2x_XmlNode::RemoveChild(const std::shared_ptr<b2x_XmlNode>& child) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  if (!child || !child->m_impl || child->m_impl->Parent() != m_impl)
    B2X_THROW("child->m_impl->Parent() == m_impl", b2x_msg::kUnexpected);
  if (m_owner) {
    // Must come before the deletion, or the list would keep a pointer that the document's
    // destructor deletes again.
    if (tx::XMLElement* e = child->m_impl->ToElement()) m_owner->m_unattached.erase(e);
  }
  m_impl->DeleteChild(child->m_impl);
  child->m_impl = nullptr;
  // Matches by wrapper identity: another wrapper of the same node, such as one from
  // FirstChildElement, finds no entry here.
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (*it == child) {
      m_children.erase(it);
      break;
    }
  }
}

// Each call gives a new wrapper without an owner, or null when no child element matches.
std::shared_ptr<b2x_XmlElement> b2x_XmlNode::FirstChildElement(const char* name) {
  if (!m_impl) B2X_THROW("m_impl", b2x_msg::kUnexpected);
  tx::XMLElement* e = m_impl->FirstChildElement(name);
  return e ? std::make_shared<b2x_XmlElement>(e) : nullptr;
}

std::string b2x_XmlNode::ToXmlString() const {
  if (!m_impl) B2X_THROW("m_impl", b2x_msg::kUnexpected);
  return Print(m_impl);
}

// Points this wrapper at a node and rebuilds the wrappers below it, dropping the former ones. A
// null node changes nothing. The wrappers made for descendants are plain nodes without an owner.
void b2x_XmlNode::SetImpl(tx::XMLNode* node) {
  if (!node) return;
  // An explicit stack: a deeply nested tree must not exhaust the call stack.
  std::vector<std::pair<b2x_XmlNode*, tx::XMLNode*>> work;
  work.emplace_back(this, node);
  while (!work.empty()) {
    auto [wrapper, impl] = work.back();
    work.pop_back();
    wrapper->m_children.clear();
    wrapper->m_impl = impl;
    for (tx::XMLNode* c = impl->FirstChild(); c; c = c->NextSibling()) {
      auto child = std::make_shared<b2x_XmlNode>();
      wrapper->m_children.push_back(child);
      // The raw pointer stays valid while it waits, because the parent's m_children already holds
      // the child. The stack visits siblings in reverse, yet each child list keeps document order,
      // as it is filled before any child is visited.
      work.emplace_back(child.get(), c);
    }
  }
}

// Orders the children by ascending rank; equal ranks keep their order, so ranks 2, 1, 2 become 1,
// 2, 2 with the two 2s as before.
void b2x_XmlNode::SortChildren(const std::function<int(const std::string& name)>& rank) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  std::vector<std::pair<int, std::shared_ptr<b2x_XmlNode>>> ranked;
  for (const auto& child : m_children)
    if (child && child->m_impl && child->m_impl->Parent() == m_impl) ranked.emplace_back(rank(child->getName()), child);
  size_t linked = 0;
  for (const tx::XMLNode* n = m_impl->FirstChild(); n; n = n->NextSibling()) ++linked;
  // Sorts only when the wrappers and the linked nodes match in number. The writer's text nodes are
  // linked without a wrapper, so a node holding such text keeps its order; moving only the wrapped
  // children would shift them past the text.
  if (ranked.size() != m_children.size() || linked != ranked.size()) return;
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Inserting a linked node at the end moves it there.
  for (size_t i = 0; i < ranked.size(); ++i) {
    // Appending each node in sorted order leaves the whole list sorted after the last one, and
    // m_children is updated in step.
    m_impl->InsertEndChild(ranked[i].second->m_impl);
    m_children[i] = ranked[i].second;
  }
}

std::string b2x_XmlNode::getName() const {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  const char* v = m_impl->Value();
  return v ? v : "";
}

// ---------------------------------------------------------------------------
// b2x_XmlElement

b2x_XmlElement::b2x_XmlElement(tx::XMLElement* ele) {
  B2X_CHECK_NOT_NULL(ele, "ele");
  SetImpl(ele);
}

// Unlike the form without an owner, this one accepts a null element and then leaves m_impl null.
b2x_XmlElement::b2x_XmlElement(tx::XMLElement* ele, b2x_XmlDocument* owner) {
  B2X_CHECK_NOT_NULL(owner, "owner");
  m_owner = owner;
  SetImpl(ele);
}

// Creates an unlinked element that is not entered in the unattached list.
b2x_XmlElement::b2x_XmlElement(const char* name, b2x_XmlDocument* owner) {
  B2X_CHECK_NOT_NULL(owner, "owner");
  m_owner = owner;
  m_impl = owner->TinyDocument()->NewElement(name);
}

// Uses shared_from_this, so the element must already be held by a shared_ptr.
std::shared_ptr<b2x_XmlElement> b2x_XmlElement::AsElement() {
  return std::static_pointer_cast<b2x_XmlElement>(shared_from_this());
}

std::shared_ptr<b2x_XmlElement> b2x_XmlElement::ToElement() { return AsElement(); }

void b2x_XmlElement::AppendChild(const std::shared_ptr<b2x_XmlElement>& child) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  if (!child || !child->m_impl) B2X_THROW("child && child->m_impl", b2x_msg::kUnexpected);
  // Another document's element is deep-copied, as the node form does.
  if (child->m_impl->GetDocument() != m_impl->GetDocument()) {
    ImportElement(child, shared_from_this());
    return;
  }
  LinkSameDocument(child);
  // The link step consults the child's owner, which a wrapper from ToElement or FirstChildElement
  // lacks; this covers such a child through the parent's owner.
  if (m_owner) m_owner->m_unattached.erase(child->m_impl->ToElement());
}

void b2x_XmlElement::Append(const std::shared_ptr<b2x_XmlAttribute>& attribute) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  SetAttribute(attribute->m_name.c_str(), attribute->m_value);
}

void b2x_XmlElement::AppendAttribute(const std::shared_ptr<b2x_XmlAttribute>& attribute) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  SetAttribute(attribute->m_name.c_str(), attribute->m_value);
}

// A null value is stored as an empty one. Setting a name that already exists replaces its value,
// so an element never holds duplicates. No filtering takes place here; the writer and
// b2x_XmlAttribute::SetValue do that.
void b2x_XmlElement::SetAttribute(const char* name, const char* value) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  m_impl->ToElement()->SetAttribute(name, value ? value : "");
}

void b2x_XmlElement::SetAttribute(const char* name, const std::string& value) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  m_impl->ToElement()->SetAttribute(name, value.c_str());
}

Int32 b2x_XmlElement::getAttributesSize() const {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  Int32 n = 0;
  for (const tx::XMLAttribute* a = m_impl->ToElement()->FirstAttribute(); a; a = a->Next()) ++n;
  return n;
}

bool b2x_XmlElement::HasAttribute(const char* name) const {
  const tx::XMLElement* ele = m_impl ? m_impl->ToElement() : nullptr;
  if (!ele) B2X_THROW("ele", b2x_msg::kWrongPlain);
  return ele->FindAttribute(name) != nullptr;
}

bool b2x_XmlElement::HasAttribute() const {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  return m_impl->ToElement() && m_impl->ToElement()->FirstAttribute() != nullptr;
}

// Text and comment nodes count as children as well.
bool b2x_XmlElement::HasChildren() const {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  return m_impl->FirstChild() != nullptr;
}

void b2x_XmlElement::WriteTo(const std::shared_ptr<b2x_XmlWriter>& writer) {
  B2X_CHECK_NOT_NULL(writer, "writer");
  writer->WriteToMe(std::static_pointer_cast<b2x_XmlElement>(shared_from_this()));
}

// ---------------------------------------------------------------------------
// b2x_XmlDocument

b2x_XmlDocument::b2x_XmlDocument() : m_doc(std::make_unique<tx::XMLDocument>()) {
  m_impl = m_doc.get();
  m_owner = this;
}

// Order matters: the unattached elements are deleted while the tinyxml2 document still lives, and
// the wrappers let go before the document takes the nodes with it.
b2x_XmlDocument::~b2x_XmlDocument() {
  for (auto& [element, generation] : m_unattached) m_doc->DeleteNode(element);
  m_unattached.clear();
  m_root.reset();
  m_children.clear();
  m_impl = nullptr;
  m_doc.reset();
}

tx::XMLDocument* b2x_XmlDocument::TinyDocument() const { return m_doc.get(); }

// The namespace argument is not stored; a prefix is only text in the name, and its xmlns
// declaration must be set as an attribute.
std::shared_ptr<b2x_XmlElement> b2x_XmlDocument::CreateElement(const char* prefix,
                                                               const char* localName,
                                                               const char* /*ns*/) {
  B2X_CHECK_NOT_NULL(m_impl, "m_impl");
  tx::XMLElement* e =
      m_doc->NewElement(QualifiedName(prefix ? prefix : "", localName ? localName : "").c_str());
  // The rising number lets DeleteUnattachedAfter pick out the elements made after a given point.
  m_unattached.emplace(e, ++m_generation);
  return std::make_shared<b2x_XmlElement>(e, this);
}

std::shared_ptr<b2x_XmlElement> b2x_XmlDocument::CreateElement(const char* prefix,
                                                               const std::string& localName,
                                                               const std::string& ns) {
  return CreateElement(prefix, localName.c_str(), ns.c_str());
}

std::shared_ptr<b2x_XmlElement> b2x_XmlDocument::CreateNode(Int32 type, const char* prefix,
                                                            const char* name, const char* /*ns*/) {
  if (type != b2x_XmlNode::Element) B2X_THROW("type == b2x_XmlNode::Element", b2x_msg::kUnexpected);
  // Built without an entry in the unattached list, so DeleteUnattachedAfter does not reach this
  // element.
  return NewElement(QualifiedName(prefix ? prefix : "", name ? name : "").c_str());
}

std::shared_ptr<b2x_XmlElement> b2x_XmlDocument::CreateNode(Int32 type, const char* prefix,
                                                            const char* name,
                                                            const std::string& ns) {
  return CreateNode(type, prefix, name, ns.c_str());
}

std::shared_ptr<b2x_XmlElement> b2x_XmlDocument::NewElement(const char* name) {
  return std::make_shared<b2x_XmlElement>(name, this);
}

std::shared_ptr<b2x_XmlAttribute> b2x_XmlDocument::CreateAttribute(const std::string& prefix,
                                                                   const std::string& localName,
                                                                   const std::string& /*ns*/) {
  auto a = std::make_shared<b2x_XmlAttribute>();
  a->m_name = QualifiedName(prefix, localName);
  return a;
}

std::shared_ptr<b2x_XmlElement> b2x_XmlDocument::RootElement() {
  tx::XMLElement* root = m_doc->FirstChildElement();
  // The cached wrapper is valid only while it points at the current root. For an empty document
  // both pointers are null and the cached placeholder is returned.
  if (m_root && m_root->m_impl == root) return m_root;
  m_root.reset();
  if (root) {
    m_root = std::make_shared<b2x_XmlElement>(root, this);
  } else {
    // Callers get an object even without a root: a temporary element serves to construct the
    // wrapper, is deleted at once, and m_impl becomes null so that the wrapper does not point at
    // freed memory.
    m_root = std::make_shared<b2x_XmlElement>(m_doc->NewElement(""), this);
    m_doc->DeleteNode(m_root->m_impl);
    m_root->m_impl = nullptr;
  }
  return m_root;
}

void b2x_XmlDocument::Load(b2x_stream* stream) {
  auto* reader = dynamic_cast<b2x_streamreader*>(stream);
  B2X_CHECK_NOT_NULL(reader, "reader");
  // Reads from the current position to the end, not from the start of the stream. With nothing
  // left, Parse receives no bytes and records an error.
  const Int64 left = reader->getLength64() - reader->getPosition64();
  std::vector<UInt8> bytes;
  if (left > 0) bytes = reader->ReadBytes(static_cast<Int32>(std::min<Int64>(left, INT32_MAX)));
  Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Replaces the whole content. The wrappers and the unattached list are emptied first because Clear
// destroys the nodes they point at.
void b2x_XmlDocument::Parse(const char* text, size_t length) {
  m_root.reset();
  m_children.clear();
  m_unattached.clear();
  m_doc->Clear();
  m_last_error = static_cast<Int32>(m_doc->Parse(text ? text : "", length));
  // Clearing drops a half-parsed tree and also resets the error of the tinyxml2 document, which is
  // why the code was saved in m_last_error before.
  if (m_last_error != 0) m_doc->Clear();
  SetImpl(m_doc.get());
}

Int32 b2x_XmlDocument::LastError() const { return m_last_error; }

// Deletes the elements still unlinked whose number is above the given one: after generation 5,
// elements 6 and 7 go and 5 stays. Their wrappers are not reset, so none of them may be used
// afterwards.
void b2x_XmlDocument::DeleteUnattachedAfter(UInt64 generation) {
  for (auto it = m_unattached.begin(); it != m_unattached.end();) {
    if (it->second > generation) {
      m_doc->DeleteNode(it->first);
      // Continues from the iterator that erase returns, as the erased one is no longer valid.
      it = m_unattached.erase(it);
    } else {
      ++it;
    }
  }
}

void b2x_XmlDocument::WriteTo(b2x_XmlWriter* writer) {
  B2X_CHECK_NOT_NULL(writer, "writer");
  writer->WriteToMe(std::static_pointer_cast<b2x_XmlDocument>(shared_from_this()));
}

// ---------------------------------------------------------------------------
// b2x_XmlAttribute

void b2x_XmlAttribute::SetValue(std::string value) {
  StripControlChars(value);
  m_value = std::move(value);
}

void b2x_XmlAttribute::WriteTo(const std::shared_ptr<b2x_XmlWriter>& writer) {
  B2X_CHECK_NOT_NULL(writer, "writer");
  writer->WriteToMe(shared_from_this());
}

// ---------------------------------------------------------------------------
// b2x_XmlWriter

b2x_XmlWriter::b2x_XmlWriter(b2x_stream* stream) : m_stream(stream) {
  // Flush writes raw bytes, so the stream must be one of the two kinds that take output.
  if (!(dynamic_cast<b2x_streamwriter*>(stream) || dynamic_cast<b2x_ZipWriter*>(stream)))
    B2X_THROW("dynamic_cast<b2x_streamwriter*>(stream) || dynamic_cast<b2x_ZipWriter*>(stream)",
              b2x_msg::kShouldBeStreamWriter);
}

b2x_XmlWriter::~b2x_XmlWriter() = default;

b2x_XmlNode& b2x_XmlWriter::Top(const char* /*function*/) {
  if (m_stack.empty()) B2X_THROW("!m_stack.empty()", b2x_msg::kStackEmpty);
  return *m_stack.top();
}

// Attributes need an element. When only the document is open this throws, because a document is
// not an element.
std::shared_ptr<b2x_XmlElement> b2x_XmlWriter::TopElement(const char* function) {
  auto element = Top(function).ToElement();
  if (!element) B2X_THROW("m_stack.top()->ToElement()", b2x_msg::kUnexpected);
  return element;
}

// Does nothing more when a document is already held, so it adds neither a second declaration nor a
// second stack entry. Flush drops a finished document, after which a new one can start here.
void b2x_XmlWriter::WriteStartDocument() {
  m_last_end.reset();
  if (m_doc) return;
  m_doc = std::make_shared<b2x_XmlDocument>();
  tx::XMLDocument* doc = m_doc->TinyDocument();
  doc->InsertFirstChild(doc->NewDeclaration());
  m_last_end.reset();
  m_stack.push(m_doc);
}

// The element is linked to the open node before it becomes the new top, so the tree is complete at
// any moment. Clearing m_last_end makes Flush do nothing until a node is closed again.
void b2x_XmlWriter::WriteStartElement(std::string prefix, std::string localName, std::string ns) {
  m_last_end.reset();
  B2X_CHECK(m_doc, "m_doc.get()", b2x_msg::kStartWithDocument);
  (void)ns;
  auto element = m_doc->NewElement(QualifiedName(prefix, localName).c_str());
  Top(KYV_FUNCTION).AppendChild(element);
  m_stack.push(element);
}

void b2x_XmlWriter::WriteStartElement(std::string localName, std::string /*ns*/) {
  m_last_end.reset();
  B2X_CHECK_NOT_NULL(m_doc, "m_doc");
  auto element = m_doc->NewElement(localName.c_str());
  Top(KYV_FUNCTION).AppendChild(element);
  m_stack.push(element);
}

void b2x_XmlWriter::WriteStartElement(std::string localName) {
  WriteStartElement(std::move(localName), std::string());
}

void b2x_XmlWriter::WriteAttribute(const std::string& prefix, const std::string& localName,
                                   const std::string& /*ns*/, const std::string& value) {
  std::string v = value;
  StripControlChars(v);
  TopElement(KYV_FUNCTION)->SetAttribute(QualifiedName(prefix, localName).c_str(), v);
}

void b2x_XmlWriter::WriteAttribute(const std::string& localName, const std::string& value) {
  std::string v = value;
  StripControlChars(v);
  TopElement(KYV_FUNCTION)->SetAttribute(localName.c_str(), v);
}

// Sets the attribute with an empty value, replacing one of the same name.
void b2x_XmlWriter::WriteStartAttribute(const std::string& prefix, const std::string& localName,
                                        const std::string& /*ns*/) {
  TopElement(KYV_FUNCTION)->SetAttribute(QualifiedName(prefix, localName).c_str(), "");
}

void b2x_XmlWriter::WriteString(const std::string& text) {
  B2X_CHECK(!m_stack.empty(), "!m_stack.empty()", b2x_msg::kStackEmpty);
  std::string clean = text;
  CleanXmlText(clean);
  tx::XMLNode* top = m_stack.top()->m_impl;
  // Goes straight into the tinyxml2 tree, with no wrapper added to m_children.
  top->InsertEndChild(top->GetDocument()->NewText(clean.c_str()));
}

// Takes the half-open range from start to end and holds the units until WriteEndElement. A
// surrogate pair split over two calls therefore still joins. An empty range opens the buffer too,
// and an empty text node follows at the end.
void b2x_XmlWriter::WriteChars(const char16_t* buffer, UInt32 start, UInt32 end) {
  if (!m_chars) m_chars.emplace();
  for (UInt32 i = start; i < end; ++i) m_chars->push_back(buffer[i]);
}

void b2x_XmlWriter::WriteElementString(const std::string& prefix, const std::string& localName,
                                       const std::string& ns, const std::string& value) {
  WriteElementString(prefix.c_str(), localName.c_str(), ns, value.c_str());
}

void b2x_XmlWriter::WriteElementString(const char* prefix, const char* localName,
                                       const std::string& ns, const char* value) {
  B2X_CHECK_NOT_NULL(m_doc, "m_doc");
  // Uses CreateElement and not NewElement, so if no node is open and Top throws, the new element
  // is still listed and the document deletes it.
  auto element = m_doc->CreateElement(prefix, localName, ns.c_str());
  // A null or empty value gives an element without a text node.
  if (value && *value) {
    std::string clean = value;
    CleanXmlText(clean);
    element->m_impl->InsertEndChild(m_doc->TinyDocument()->NewText(clean.c_str()));
  }
  Top(KYV_FUNCTION).AppendChild(element);
}

void b2x_XmlWriter::WriteElementString(const char* localName, const char* value) {
  WriteElementString("", localName, std::string(), value);
}

void b2x_XmlWriter::WriteEndElement() {
  // Collected characters become the text of the element being closed, so they have to be added
  // before it leaves the stack.
  if (m_chars) {
    if (m_stack.empty()) return;
    if (!(m_stack.top() && m_stack.top()->m_impl))
      throw b2x_nullptr_exception("m_stack.top() && m_stack.top()->m_impl", __LINE__, __FILE__,
                                  KYV_FUNCTION, b2x_msg::kNullPtr, 1);
    // An unpaired surrogate costs only itself (U+FFFD), and control
    // characters that XML cannot hold are dropped.
    std::string text = Utf16ToUtf8Lenient(*m_chars);
    CleanXmlText(text);
    tx::XMLNode* top = m_stack.top()->m_impl;
    top->InsertEndChild(top->GetDocument()->NewText(text.c_str()));
    m_chars.reset();
  }
  if (m_stack.empty()) return;
  // Remembers the closed node for Flush, which then prints that node alone with its subtree and
  // not the elements around it.
  m_last_end = m_stack.top();
  m_stack.pop();
}

void b2x_XmlWriter::WriteEndDocument() {
  // Just the document may be left on the stack; an element still open makes this fail.
  B2X_CHECK(m_stack.size() == 1, "(int)m_stack.size() == 1", b2x_msg::kWrongPlain);
  m_last_end = m_stack.top();
  m_stack.pop();
}

void b2x_XmlWriter::WriteToMe(const std::shared_ptr<b2x_XmlElement>& element) {
  B2X_CHECK(!m_stack.empty(), "!m_stack.empty()", b2x_msg::kStackIsEmptyLower);
  m_stack.top()->AppendChild(element);
}

void b2x_XmlWriter::WriteToMe(const std::shared_ptr<b2x_XmlAttribute>& attribute) {
  B2X_CHECK(!m_stack.empty(), "!m_stack.empty()", b2x_msg::kStackIsEmpty);
  TopElement(KYV_FUNCTION)->SetAttribute(attribute->m_name.c_str(), attribute->m_value);
}

// Inside an open node only the root element is added, without the declaration, and an empty
// document adds nothing. With an empty stack the document itself becomes the writer's document.
void b2x_XmlWriter::WriteToMe(const std::shared_ptr<b2x_XmlDocument>& document) {
  if (!m_stack.empty()) {
    auto root = document->RootElement();
    if (root && root->m_impl) WriteToMe(root);
    return;
  }
  m_doc = document;
  m_stack.push(m_doc);
  // Since m_doc is already set, this call adds no declaration. The next one pops the document and
  // marks it as closed last, so Flush prints it whole.
  WriteStartDocument();
  WriteEndDocument();
}

// Prints the node closed last and forgets it, so a second call writes nothing. With no node closed
// since the last start or flush, it returns without touching the stream.
void b2x_XmlWriter::Flush() {
  if (!m_last_end) return;
  B2X_CHECK_NOT_NULL(m_last_end->m_impl, "m_last_end->m_impl");
  const std::string text = Print(m_last_end->m_impl);
  m_stream->WriteRaw(reinterpret_cast<const UInt8*>(text.data()), static_cast<Int32>(text.size()));
  m_stream->Flush();
  m_last_end.reset();
  // With nothing open the document is finished; letting it go allows WriteStartDocument to begin
  // another.
  if (m_stack.empty()) m_doc.reset();
}

}  // namespace kyv
