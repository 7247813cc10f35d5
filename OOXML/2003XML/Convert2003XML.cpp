/*
 * Turns a flat Word 2003 XML document into the bytes of a word-processing package. The parser
 * callbacks build a tree of nodes, one walk over it gathers the embedded pictures, and a second
 * walk writes XML text into a buffer for each part, choosing by namespace and name what to keep,
 * rename, unwrap or drop. Relationship ids go into that text before the parts they point to exist,
 * so they are remembered beside each buffer and used again when the package is put together. The
 * pictures must be gathered before any text is written, because a picture without known data is
 * left out.
 */
#include "OOXML/2003XML/Convert2003XML.h"

#include <map>
#include <memory>

#include "Common/Base64.h"
#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Image/Image.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/XMLCallbackParser.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr const char* kSourceFile = "OOXML/2003XML/Convert2003XML";
constexpr char kW2003[] = "http://schemas.microsoft.com/office/word/2003/wordml";
constexpr char kWx[] = "http://schemas.microsoft.com/office/word/2003/auxHint";
constexpr char kAml[] = "http://schemas.microsoft.com/aml/2001/core";
constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kVml[] = "urn:schemas-microsoft-com:vml";
constexpr char kOffice[] = "urn:schemas-microsoft-com:office:office";
constexpr char kWord10[] = "urn:schemas-microsoft-com:office:word";
// Ends in a slash so that the kind of a relationship, such as "image" or "header", can be appended
// directly; kWordType ends in a dot for the same use.
constexpr char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kWordType[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
// A document holds no more elements than this; the rest is left out.
constexpr size_t kMaxNodes = 4000000;

// Either an element or a run of text, told apart by is_text; a text node fills only text. Both
// kinds share one child list, so mixed content keeps its order.
struct Node {
  std::string ns, name, text;
  bool is_text = false;
  std::vector<std::tuple<std::string, std::string, std::string>> attributes;  // ns, name, value
  std::vector<std::unique_ptr<Node>> children;

  // Compares local names only, so the namespace of the attribute plays no part and the first match
  // in document order wins. The pointer refers into this node and is null when nothing matches.
  const std::string* Attribute(const char* local) const {
    for (const auto& [a_ns, a_name, value] : attributes)
      if (a_name == local) return &value;
    return nullptr;
  }
};

// The whole document as a tree of its own: the Word 2003 vocabulary is
// not the schema's, and what the conversion keeps is decided by name.
class TreeBuilder : public XML::XMLCallbackParser {
public:
  explicit TreeBuilder(std::unique_ptr<Filters::Filter> input) : XML::XMLCallbackParser(std::move(input)) {}

  // Each call pushes exactly one stack entry, null for an element that is dropped, so the pop in
  // OnEndElement stays in step with the document whatever was left out.
  void OnStartElement(StringRef ns, StringRef local_name, ConstArrayRef<XML::AttributePair> attributes) override {
    auto node = std::make_unique<Node>();
    node->ns = ns.ToStdString();
    node->name = local_name.ToStdString();
    for (const XML::AttributePair& a : attributes)
      node->attributes.emplace_back(a.ns.ToStdString(), a.local_name.ToStdString(), a.value.ToStdString());
    // The address is taken before the node is moved; moving the owner into the tree does not move
    // the node, so the stack can refer to it.
    Node* raw = node.get();
    if (++m_count > kMaxNodes) {
      m_overflow = true;
      m_stack.push_back(nullptr);
      return;
    }
    // Only the first top-level element becomes the root. A later one finds m_root filled, fails
    // the comparison and is pushed as null, which drops its whole subtree.
    if (m_stack.empty()) {
      if (!m_root) m_root = std::move(node);
      m_stack.push_back(m_root.get() == raw ? raw : nullptr);
      return;
    }
    Node* parent = m_stack.back();
    // A dropped parent drops its children too: the null passes down the stack until the element it
    // stands for ends.
    if (parent == nullptr) {
      m_stack.push_back(nullptr);
      return;
    }
    parent->children.push_back(std::move(node));
    m_stack.push_back(raw);
  }
  void OnEndElement(StringRef) override {
    if (!m_stack.empty()) m_stack.pop_back();
  }
  void OnCharacters(StringRef text) override {
    if (m_stack.empty() || m_stack.back() == nullptr) return;
    Node* parent = m_stack.back();
    // Text that arrives in several calls is joined into one node. After a child element a new text
    // node starts, so text before and after that element stays apart.
    if (!parent->children.empty() && parent->children.back()->is_text) {
      parent->children.back()->text.append(text.Data(), text.Size());
      return;
    }
    auto t = std::make_unique<Node>();
    t->is_text = true;
    t->text.assign(text.Data() != nullptr ? text.Data() : "", text.Size());
    parent->children.push_back(std::move(t));
  }

  // Owns every node of the tree. The caller walks it through plain pointers, so the builder has to
  // outlive the walk.
  std::unique_ptr<Node> m_root;
  bool m_overflow = false;

private:
  // The open elements from the root inward, borrowed from m_root; null marks one that is not in
  // the tree.
  std::vector<Node*> m_stack;
  size_t m_count = 0;
};

// Puts a parsed string back into XML form. Attribute values are written between double quotes, so
// a quote has to be escaped there and can stand as it is in text.
std::string Escape(const std::string& s, bool attribute) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) out += "&quot;";
        else out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

struct Picture {
  std::shared_ptr<const std::string> bytes;
};

// One part being written: its XML, the pictures it relates (relationship
// id, picture name) and, for the main part, the headers and footers.
struct PartOut {
  std::string xml;
  std::vector<std::pair<std::string, std::string>> pictures;
  // Held through a pointer because a PartOut cannot contain itself by value. The id is the one
  // already written into the section's reference, and the main part must relate the story under
  // it.
  struct Story {
    bool header = true;
    std::string id;
    std::unique_ptr<PartOut> part;
  };
  std::vector<Story> stories;
};

// The state of one conversion, shared by all the parts it writes. The walk goes through Write,
// which sends each node to the method that handles it; those methods come back to Write for the
// children.
struct Conversion {
  std::map<std::string, Picture> pictures;  // w:binData by its w:name
  std::vector<std::string>* warnings = nullptr;
  Int32 next_id = 1;
  Int32 next_story = 1;

  // One counter serves pictures, headers and footers across all parts, so no id is handed out
  // twice in a conversion.
  std::string NewId() { return "rId2003_" + std::to_string(next_id++); }
  // Stops once the list holds 1000 entries, counting those the caller had in it beforehand. A null
  // list turns warnings off.
  void Warn(std::string text) {
    if (warnings != nullptr && warnings->size() < 1000) warnings->push_back(std::move(text));
  }

  // Looks through the whole tree, since picture data may sit at any level. When two entries share
  // a name, the later one replaces the earlier.
  void CollectPictures(const Node& n, UInt32 depth) {
    if (depth > XML::kMaxXmlDepth + 1) return;
    if (n.ns == kW2003 && n.name == "binData") {
      const std::string* name = n.Attribute("name");
      if (name == nullptr) return;
      // Encoded data is usually broken into lines, so blanks and line ends are removed before
      // decoding: "AB", a line end and "CD" reach the decoder as "ABCD".
      std::string text;
      for (const auto& c : n.children)
        if (c->is_text)
          for (char ch : c->text)
            if (ch != '\n' && ch != '\r' && ch != ' ' && ch != '\t') text += ch;
      pictures[*name] = Picture{std::make_shared<const std::string>(Base64Decode(text))};
      return;
    }
    for (const auto& c : n.children)
      if (!c->is_text) CollectPictures(*c, depth + 1);
  }

  // The prefixes here have to be among those Root declares, or the parts would use undeclared
  // ones. Null means that the namespace is not carried over.
  static const char* Prefix(const std::string& ns) {
    if (ns == kW2003) return "w";
    if (ns == kVml) return "v";
    if (ns == kOffice) return "o";
    if (ns == kWord10) return "w10";
    return nullptr;
  }

  // Attributes of no namespace keep their name, those of a known one get its prefix, and the rest
  // are dropped. Only names of the Word vocabulary are respelled; values pass unchanged apart from
  // escaping.
  void WriteAttributes(const Node& n, PartOut& out) {
    for (const auto& [a_ns, a_name, value] : n.attributes) {
      std::string name;
      if (a_ns.empty()) name = a_name;
      else if (const char* p = Prefix(a_ns)) name = std::string(p) + ":" + (a_ns == kW2003 ? Word2003Name(a_name) : a_name);
      else continue;
      out.xml += ' ';
      out.xml += name;
      out.xml += "=\"";
      out.xml += Escape(value, true);
      out.xml += '"';
    }
  }

  // Writes the content without the element around it, which is also how wrappers are removed.
  void WriteChildren(const Node& n, PartOut& out, UInt32 depth) {
    for (const auto& c : n.children) Write(*c, out, depth + 1);
  }

  void WriteElement(const Node& n, const std::string& qualified, PartOut& out, UInt32 depth) {
    out.xml += '<';
    out.xml += qualified;
    WriteAttributes(n, out);
    // Word 2003 keeps the spaces of text as written.
    if (qualified == "w:t" || qualified == "w:instrText" || qualified == "w:delText") out.xml += " xml:space=\"preserve\"";
    if (n.children.empty()) {
      out.xml += "/>";
      return;
    }
    out.xml += '>';
    WriteChildren(n, out, depth);
    out.xml += "</";
    out.xml += qualified;
    out.xml += '>';
  }

  // Replaces the source name by a relationship id. The picture is looked up in the collected data,
  // and without any bytes the element is not written at all, so no id is left without a target. Of
  // the other attributes only those of the office namespace are kept.
  void WriteImageData(const Node& n, PartOut& out) {
    const std::string* src = n.Attribute("src");
    auto it = src != nullptr ? pictures.find(*src) : pictures.end();
    if (it == pictures.end() || !it->second.bytes || it->second.bytes->empty()) {
      Warn("A picture names no embedded data and is left out");
      return;
    }
    const std::string id = NewId();
    out.pictures.emplace_back(id, *src);
    out.xml += "<v:imagedata r:id=\"" + id + "\"";
    for (const auto& [a_ns, a_name, value] : n.attributes) {
      if (a_name == "src" || a_ns != kOffice) continue;
      out.xml += " o:" + a_name + "=\"" + Escape(value, true) + "\"";
    }
    out.xml += "/>";
  }

  // Goes over the children twice: first the headers and footers, each turned into a reference,
  // then everything else in its order.
  void WriteSectionProperties(const Node& n, PartOut& out, UInt32 depth) {
    out.xml += "<w:sectPr";
    WriteAttributes(n, out);
    out.xml += '>';
    // References come first in a section's properties.
    for (const auto& c : n.children) {
      if (c->is_text || c->ns != kW2003 || (c->name != "hdr" && c->name != "ftr")) continue;
      PartOut::Story story;
      story.header = c->name == "hdr";
      story.id = NewId();
      // The story gets a buffer of its own because relationship ids are looked up per part: a
      // picture in a header must be related from the header, not from the main document.
      story.part = std::make_unique<PartOut>();
      WriteChildren(*c, *story.part, depth);
      out.xml += story.header ? "<w:headerReference" : "<w:footerReference";
      // Word 2003 calls the default story "odd".
      if (const std::string* type = c->Attribute("type"))
        out.xml += " w:type=\"" + Escape(*type == "odd" ? std::string("default") : *type, true) + "\"";
      out.xml += " r:id=\"" + story.id + "\"/>";
      out.stories.push_back(std::move(story));
    }
    for (const auto& c : n.children) {
      // Already written as references above; without this skip their content would also land
      // inside the section properties.
      if (!c->is_text && c->ns == kW2003 && (c->name == "hdr" || c->name == "ftr")) continue;
      Write(*c, out, depth + 1);
    }
    out.xml += "</w:sectPr>";
  }

  // Decides by namespace, then by name, what becomes of a node. An element that no rule names is
  // replaced by its children, so text inside unknown markup survives.
  void Write(const Node& n, PartOut& out, UInt32 depth) {
    // Bounds the recursion; whatever lies deeper is left out without a warning.
    if (depth > XML::kMaxXmlDepth + 1) return;
    if (n.is_text) {
      out.xml += Escape(n.text, false);
      return;
    }
    if (n.ns == kW2003) {
      // Dropped with all their content. Picture data has been collected by now, and would
      // otherwise end up as encoded text in the document.
      if (n.name == "binData" || n.name == "listPr" || n.name == "latentStyles" ||
          n.name == "versionOfBuiltInStylenames")
        return;
      if (n.name == "style") {
        const std::string* type = n.Attribute("type");
        if (type != nullptr && *type == "list") return;
      }
      if (n.name == "hlink") {
        // The link's text stays; its target does not.
        WriteChildren(n, out, depth);
        return;
      }
      if (n.name == "sectPr") {
        WriteSectionProperties(n, out, depth);
        return;
      }
      WriteElement(n, "w:" + Word2003Name(n.name), out, depth);
      return;
    }
    if (n.ns == kVml || n.ns == kOffice || n.ns == kWord10) {
      if (n.ns == kVml && n.name == "imagedata") {
        WriteImageData(n, out);
        return;
      }
      // Prefix returns null for other namespaces, and a string cannot be built from null, so the
      // condition above may only list namespaces that Prefix knows.
      WriteElement(n, std::string(Prefix(n.ns)) + ":" + n.name, out, depth);
      return;
    }
    if (n.ns == kAml) {
      // Insertions keep their content; comments, bookmarks and deletions go.
      if (n.name == "annotation") {
        const std::string* type = n.Attribute("type");
        if (type == nullptr || *type != "Word.Insertion") return;
      }
      WriteChildren(n, out, depth);
      return;
    }
    // Section wrappers, border groups, smart tags and custom XML: their
    // content stands in their place.
    WriteChildren(n, out, depth);
  }
};

// The inner text is inserted as it is, so it must already be escaped and use no prefixes beyond
// the five declared here.
std::string Root(const char* name, const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:") + name + " xmlns:w=\"" + kW +
         "\" xmlns:r=\"" + kR + "\" xmlns:v=\"" + kVml + "\" xmlns:o=\"" + kOffice + "\" xmlns:w10=\"" + kWord10 +
         "\">" + inner + "</w:" + name + ">";
}

// The content type and extension of a picture's bytes.
std::pair<std::string, std::string> PictureType(const std::string& bytes) {
  // The type is judged from the bytes alone, as the picture's name in the document need not tell
  // it. The two metafile formats are checked by hand when the detector gives none of the types
  // listed.
  const auto* data = reinterpret_cast<const UChar*>(bytes.data());
  const Img::ImageType type = Img::Image::DetectImageType(data, bytes.size());
  switch (type) {
    case Img::kJPEG: return {"image/jpeg", "jpeg"};
    case Img::kPNG: return {"image/png", "png"};
    case Img::kGIF: return {"image/gif", "gif"};
    case Img::kBMP: return {"image/bmp", "bmp"};
    case Img::kTIFF: return {"image/tiff", "tiff"};
    default: break;
  }
  // The size is tested first because compare throws when its start lies past the end of the
  // string.
  if (bytes.size() >= 44 && bytes.compare(40, 4, " EMF") == 0) return {"image/x-emf", "emf"};
  // Plain char may be signed, and then a byte such as 0xD7 would compare as a negative number; the
  // casts prevent that.
  if (bytes.size() >= 4 && static_cast<UInt8>(bytes[0]) == 0xD7 && static_cast<UInt8>(bytes[1]) == 0xCD &&
      static_cast<UInt8>(bytes[2]) == 0xC6 && static_cast<UInt8>(bytes[3]) == 0x9A)
    return {"image/x-wmf", "wmf"};
  return {"application/octet-stream", "bin"};
}

}  // namespace

// Drops each hyphen and raises the letter after it, so "sz-cs" becomes "szCs". Only a to z are
// raised; a digit or capital after a hyphen stays as it is.
std::string Word2003Name(const std::string& name) {
  if (name == "fareast") return "eastAsia";
  if (name.find('-') == std::string::npos) return name;
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '-') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// Parses, converts into text buffers, then builds the package from them. Parser errors are
// rethrown as the document exception, so a caller has one type to catch for bad input.
std::vector<UInt8> Convert2003XML(const std::vector<UInt8>& xml, std::vector<std::string>* warnings) {
  TreeBuilder builder(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())));
  try {
    builder.ParseImpl(-1);
  } catch (const Common::Exception& e) {
    throw OOXMLBadOfficeDocException("parsed", __LINE__, kSourceFile, __func__,
                                     (std::string("The Word 2003 XML document is not well-formed: ") + e.GetMessage()).c_str());
  }
  const Node* root = builder.m_root.get();
  if (root == nullptr || root->ns != kW2003 || root->name != "wordDocument")
    throw OOXMLBadOfficeDocException("root is w:wordDocument", __LINE__, kSourceFile, __func__,
                                     "The file is not a Word 2003 XML document.");
  Conversion conv;
  conv.warnings = warnings;
  if (builder.m_overflow) conv.Warn("The Word 2003 XML document is too large; its end is left out");
  // Every picture first: a picture may come before the data it names.
  conv.CollectPictures(*root, 0);

  PartOut document, styles, fonts, settings;
  // Stays null until a body is met, which tells a missing body, an error, from an empty one, which
  // is accepted.
  const Node* body = nullptr;
  for (const auto& c : root->children) {
    if (c->is_text || c->ns != kW2003) continue;
    if (c->name == "body") {
      body = c.get();
      // The root is at depth 0 and this element at 1, so its children are written at 2, the depth
      // also passed for the settings below.
      conv.WriteChildren(*c, document, 1);
    } else if (c->name == "styles") {
      conv.WriteChildren(*c, styles, 1);
    } else if (c->name == "fonts") {
      conv.WriteChildren(*c, fonts, 1);
    } else if (c->name == "docPr") {
      for (const auto& k : c->children) {
        // Note settings of the whole document are read from sections.
        if (!k->is_text && (k->name == "footnotePr" || k->name == "endnotePr")) continue;
        conv.Write(*k, settings, 2);
      }
    }
  }
  if (body == nullptr)
    throw OOXMLBadOfficeDocException("body", __LINE__, kSourceFile, __func__, "This document is malformed! Can MS Word open it?");

  OPC::Package package;
  // Comes first because the other parts are related from this one.
  OPC::Part* main = package.GetRelationships()->CreateRelatedPart(StringRef(std::string(kRelType) + "officeDocument"),
                                                                   StringRef("word/document.xml"),
                                                                   StringRef(std::string(kWordType) + "document.main+xml"), 1);
  const std::string main_xml = Root("document", "<w:body>" + document.xml + "</w:body>");
  main->SetBytes(main_xml.data(), main_xml.size());
  // Counts across all parts, since the lambda captures it by reference; the pictures of headers go
  // on from those of the body and no two media parts share a name.
  Int32 media = 1;
  const auto relate_pictures = [&](OPC::Part& part, const PartOut& out) {
    for (const auto& [id, name] : out.pictures) {
      // WriteImageData records a name only after finding bytes for it, so this lookup adds no
      // entry and the pointer is not null.
      const std::string& bytes = *conv.pictures[name].bytes;
      const auto [content_type, extension] = PictureType(bytes);
      OPC::Part* picture = package.AddPart(StringRef("/word/media/image" + std::to_string(media++) + "." + extension),
                                           StringRef(content_type), 1);
      picture->SetBytes(bytes.data(), bytes.size());
      part.GetRelationships()->AddRelationshipTo(*picture, StringRef(std::string(kRelType) + "image"), StringRef(id));
    }
  };
  relate_pictures(*main, document);
  // The kind gives the relationship type, the file name and the content type at once. The root
  // element is passed separately because it can differ, as "fonts" does for "fontTable".
  const auto add = [&](const char* kind, const char* root_name, const std::string& inner) {
    const std::string text = Root(root_name, inner);
    OPC::Part* part = main->GetRelationships()->CreateRelatedPart(
        StringRef(std::string(kRelType) + kind), StringRef(std::string("word/") + kind + ".xml"),
        StringRef(std::string(kWordType) + kind + "+xml"), 1);
    part->SetBytes(text.data(), text.size());
  };
  // These three parts are written even when the source has no such element; they then hold just an
  // empty root.
  add("styles", "styles", styles.xml);
  add("fontTable", "fonts", fonts.xml);
  add("settings", "settings", settings.xml);
  for (PartOut::Story& story : document.stories) {
    const char* kind = story.header ? "header" : "footer";
    const std::string text = Root(story.header ? "hdr" : "ftr", story.part->xml);
    // Headers and footers share one counter, so a header followed by a footer gives header1.xml
    // and footer2.xml.
    OPC::Part* part = package.AddPart(StringRef("/word/" + std::string(kind) + std::to_string(conv.next_story++) + ".xml"),
                                      StringRef(std::string(kWordType) + kind + "+xml"), 1);
    part->SetBytes(text.data(), text.size());
    main->GetRelationships()->AddRelationshipTo(*part, StringRef(std::string(kRelType) + kind), StringRef(story.id));
    relate_pictures(*part, *story.part);
  }
  Filters::MemoryFilter sink(1 << 16, false);
  {
    Filters::FilterWriter writer(sink);
    package.Save(writer);
    // The buffer is read only after this flush and after the writer is gone, so that output still
    // held by the writer is not missed.
    writer.Flush();
  }
  const UInt8* bytes = reinterpret_cast<const UInt8*>(sink.GetBuffer());
  return std::vector<UInt8>(bytes, bytes + sink.GetWrittenSize());
}

}  // namespace OOXML
}  // namespace kyv
