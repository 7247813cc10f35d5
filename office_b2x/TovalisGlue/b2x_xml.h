#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <stack>
#include <string>
#include <vector>

#include "Common/Types.h"

// tinyxml2 stays out of this header: only its node classes are named.
namespace tinyxml2 {
class XMLNode;
class XMLElement;
class XMLDocument;
}  // namespace tinyxml2

namespace kyv {

namespace tx = ::tinyxml2;

class b2x_stream;
class b2x_XmlWriter;
class b2x_XmlElement;
class b2x_XmlDocument;
class b2x_XmlAttribute;

// Drops from UTF-8 attribute text every code point below U+0020 but TAB.
// Bytes that are not UTF-8 become U+FFFD.
void StripControlChars(std::string& value);

// Makes UTF-8 text safe as XML character data: C0 controls other than TAB,
// LF and CR are dropped, bytes that are not UTF-8 become U+FFFD.
void CleanXmlText(std::string& value);

// UTF-16 to UTF-8 where an unpaired surrogate becomes U+FFFD; the rest of the
// text is kept.
std::string Utf16ToUtf8Lenient(const std::u16string& units);

// A reference-counted handle on a tinyxml2 node. The tinyxml2 document owns
// every node; wrappers never free one.
class b2x_XmlNode : public std::enable_shared_from_this<b2x_XmlNode> {
public:
  enum NodeType { Element = 0 };

  b2x_XmlNode() = default;
  b2x_XmlNode(const b2x_XmlNode&) = delete;
  b2x_XmlNode& operator=(const b2x_XmlNode&) = delete;
  virtual ~b2x_XmlNode();

  virtual std::shared_ptr<b2x_XmlElement> AsElement();
  virtual std::shared_ptr<b2x_XmlElement> ToElement();

  void AppendChild(const std::shared_ptr<b2x_XmlNode>& child);
  void AppendAttribute(const std::shared_ptr<b2x_XmlAttribute>& attribute);
  void RemoveChild(const std::shared_ptr<b2x_XmlNode>& child);
  // Puts the children in the order of their rank (by element name), those
  // of one rank as they were.
  void SortChildren(const std::function<int(const std::string& name)>& rank);
  std::vector<std::shared_ptr<b2x_XmlNode>> getChildren() const { return m_children; }
  std::shared_ptr<b2x_XmlElement> FirstChildElement(const char* name);
  std::string ToXmlString() const;
  void SetImpl(tx::XMLNode* node);
  std::string getName() const;

  // Deep-copies the element into the target's document and appends the copy
  // to the target.
  static std::shared_ptr<b2x_XmlElement> ImportElement(const std::shared_ptr<b2x_XmlElement>& element,
                                                       const std::shared_ptr<b2x_XmlNode>& target);

  tx::XMLNode* m_impl = nullptr;
  b2x_XmlDocument* m_owner = nullptr;
  std::vector<std::shared_ptr<b2x_XmlNode>> m_children;

protected:
  // Links a node already in this node's document and records the wrapper.
  void LinkSameDocument(const std::shared_ptr<b2x_XmlNode>& child);
};

class b2x_XmlElement : public b2x_XmlNode {
public:
  explicit b2x_XmlElement(tx::XMLElement* ele);
  b2x_XmlElement(tx::XMLElement* ele, b2x_XmlDocument* owner);
  b2x_XmlElement(const char* name, b2x_XmlDocument* owner);

  std::shared_ptr<b2x_XmlElement> AsElement() override;
  std::shared_ptr<b2x_XmlElement> ToElement() override;

  void AppendChild(const std::shared_ptr<b2x_XmlElement>& child);
  void Append(const std::shared_ptr<b2x_XmlAttribute>& attribute);
  void AppendAttribute(const std::shared_ptr<b2x_XmlAttribute>& attribute);
  void SetAttribute(const char* name, const char* value);
  void SetAttribute(const char* name, const std::string& value);
  Int32 getAttributesSize() const;
  bool HasAttribute(const char* name) const;
  bool HasAttribute() const;
  bool HasChildren() const;
  void WriteTo(const std::shared_ptr<b2x_XmlWriter>& writer);
};

class b2x_XmlDocument : public b2x_XmlNode {
public:
  b2x_XmlDocument();
  ~b2x_XmlDocument() override;

  std::shared_ptr<b2x_XmlElement> CreateElement(const char* prefix, const char* localName,
                                                const char* ns);
  std::shared_ptr<b2x_XmlElement> CreateElement(const char* prefix, const std::string& localName,
                                                const std::string& ns);
  std::shared_ptr<b2x_XmlElement> CreateNode(Int32 type, const char* prefix, const char* name,
                                             const char* ns);
  std::shared_ptr<b2x_XmlElement> CreateNode(Int32 type, const char* prefix, const char* name,
                                             const std::string& ns);
  std::shared_ptr<b2x_XmlElement> NewElement(const char* name);
  std::shared_ptr<b2x_XmlAttribute> CreateAttribute(const std::string& prefix,
                                                    const std::string& localName,
                                                    const std::string& ns);
  std::shared_ptr<b2x_XmlElement> RootElement();
  // Parses the remaining bytes of a stream reader into the document; a parse
  // error leaves the document empty (see LastError).
  void Load(b2x_stream* stream);
  void Parse(const char* text, size_t length);
  // 0 when the last Load or Parse succeeded, tinyxml2's error code otherwise.
  Int32 LastError() const;
  void WriteTo(b2x_XmlWriter* writer);
  void WriteTo(const std::shared_ptr<b2x_XmlWriter>& writer) { WriteTo(writer.get()); }

  tx::XMLDocument* TinyDocument() const;

  // Deletes the unattached elements created after the given generation.
  void DeleteUnattachedAfter(UInt64 generation);

  std::shared_ptr<b2x_XmlElement> m_root;
  // Elements made by CreateElement and not attached since, each with the
  // generation at which it was made: a mapping frees those newer than the
  // generation it saw when it began.
  std::map<tx::XMLElement*, UInt64> m_unattached;
  UInt64 m_generation = 0;

private:
  std::unique_ptr<tx::XMLDocument> m_doc;
  Int32 m_last_error = 0;
};

class b2x_XmlAttribute : public std::enable_shared_from_this<b2x_XmlAttribute> {
public:
  void SetValue(std::string value);
  void WriteTo(const std::shared_ptr<b2x_XmlWriter>& writer);

  std::string m_name;
  std::string m_value;
};

// The translator's XML writer: streaming calls that build a tinyxml2 tree,
// serialised in one piece into the stream by Flush.
class b2x_XmlWriter : public std::enable_shared_from_this<b2x_XmlWriter> {
public:
  explicit b2x_XmlWriter(b2x_stream* stream);
  ~b2x_XmlWriter();
  b2x_XmlWriter(const b2x_XmlWriter&) = delete;
  b2x_XmlWriter& operator=(const b2x_XmlWriter&) = delete;

  void WriteStartDocument();
  void WriteStartElement(std::string prefix, std::string localName, std::string ns);
  void WriteStartElement(std::string localName, std::string ns);
  void WriteStartElement(std::string localName);
  void WriteAttribute(const std::string& prefix, const std::string& localName,
                      const std::string& ns, const std::string& value);
  void WriteAttribute(const std::string& localName, const std::string& value);
  void WriteStartAttribute(const std::string& prefix, const std::string& localName,
                           const std::string& ns);
  void WriteString(const std::string& text);
  void WriteChars(const char16_t* buffer, UInt32 start, UInt32 end);
  void WriteElementString(const std::string& prefix, const std::string& localName,
                          const std::string& ns, const std::string& value);
  void WriteElementString(const char* prefix, const char* localName, const std::string& ns,
                          const char* value);
  void WriteElementString(const char* localName, const char* value);
  void WriteEndElement();
  void WriteEndDocument();
  void WriteToMe(const std::shared_ptr<b2x_XmlElement>& element);
  void WriteToMe(const std::shared_ptr<b2x_XmlAttribute>& attribute);
  void WriteToMe(const std::shared_ptr<b2x_XmlDocument>& document);
  void Flush();

  const std::shared_ptr<b2x_XmlDocument>& GetDocument() const { return m_doc; }
  size_t StackDepth() const { return m_stack.size(); }

private:
  b2x_XmlNode& Top(const char* function);
  std::shared_ptr<b2x_XmlElement> TopElement(const char* function);

  std::stack<std::shared_ptr<b2x_XmlNode>, std::deque<std::shared_ptr<b2x_XmlNode>>> m_stack;
  std::shared_ptr<b2x_XmlDocument> m_doc;
  b2x_stream* m_stream = nullptr;
  std::optional<std::u16string> m_chars;
  std::shared_ptr<b2x_XmlNode> m_last_end;
};

}  // namespace kyv
