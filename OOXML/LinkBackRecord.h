#pragma once
// What the Word write-back asks of the record of where flow elements came
// from: the source XML to copy for an element left as it was, and the source
// XML that goes before it.
#include <string>
#include <vector>

namespace kyv {
namespace Layout {
class iContentElement;
class PaginationDescription;
}  // namespace Layout
namespace OPC {
class Part;
class PartContent;
}  // namespace OPC
namespace OOXML {

// The namespaces, prefix and URI, that the root of a written-back document
// declares: source XML copied into it leaves their declarations out.
inline constexpr const char* kWrittenRootNamespaces[][2] = {
    {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
};

class iLinkBackRecord {
public:
  virtual ~iLinkBackRecord() = default;
  // The source elements that stand for `element`, each as XML to go into
  // the written document (declaring the namespaces it uses that the root
  // does not); empty when it has none or it
  // changed after the document was built.
  virtual std::vector<std::string> LinkedSourceXml(const Layout::iContentElement& element) const = 0;
  // The source of `element` as XML while the element's own settings are as
  // they were read, whatever became of its content: a filled table keeps
  // its properties and grid, a filled cell its own properties. Empty when it
  // has none or its settings changed.
  virtual std::string SettingsSourceXml(const Layout::iContentElement& element) const {
    (void)element;
    return std::string();
  }
  // As SettingsSourceXml, the element that holds the source of `element`
  // (a cell's row), while that holder's own settings are as they were read
  // too.
  virtual std::string SourceHolderXml(const Layout::iContentElement& element) const {
    (void)element;
    return std::string();
  }
  // The source of a group of elements that `first` leads (the paragraphs
  // of a content control), as XML, while every one of them is as it was
  // read; `followers` receives the elements after `first` that the source
  // stands for too, which are then not written. Empty for most elements.
  virtual std::string GroupSourceXml(const Layout::iContentElement& first,
                                     std::vector<const Layout::iContentElement*>& followers) const {
    (void)first;
    followers.clear();
    return std::string();
  }
  // For a group of paragraphs that `first` leads (a content control) no
  // longer as it was read: what goes around them written anew (the
  // control's properties, its end), with `followers` as in GroupSourceXml.
  // False when `first` leads no such group, or one lost a member.
  virtual bool GroupShellXml(const Layout::iContentElement& first, std::vector<const Layout::iContentElement*>& followers,
                             std::string& open, std::string& close) const {
    (void)first;
    followers.clear();
    (void)open;
    (void)close;
    return false;
  }
  // The source of the run-level group `first` leads (a content control
  // around runs, a field's runs): `count` receives how many elements of
  // the paragraph, from `first` on, it stands for. While they are as they
  // were read, `copy` receives the source as XML; otherwise `open` and
  // `close` receive what goes around them written anew (the control's
  // properties, the field's code and its end), both empty when they are
  // written plainly. False when `first` leads no group.
  virtual bool InlineSourceXml(const Layout::iContentElement& first, size_t& count, std::string& copy,
                               std::string& open, std::string& close) const {
    (void)first;
    (void)count;
    (void)copy;
    (void)open;
    (void)close;
    return false;
  }
  // Source elements that made no flow element of their own and are written
  // just before `element`.
  virtual std::vector<std::string> LeadingSourceXml(const Layout::iContentElement& element) const = 0;
  // Whether the last source of `first` is directly followed, in the source
  // document, by the first source of `second`: elements copied next to one
  // another then stand as they stood.
  virtual bool SourcesAdjacent(const Layout::iContentElement& first, const Layout::iContentElement& second) const {
    (void)first;
    (void)second;
    return false;
  }
  // Whether `story`, a header or footer, is as it was read from `part`, and
  // the part still holds what it was read from: the part then stands for it
  // as it is, with its own relationships.
  virtual bool StoryReadFrom(const Layout::iContentElement& story, const OPC::Part& part) const {
    (void)story;
    (void)part;
    return false;
  }
  // The source a header or footer was built from, as an identity only; null
  // for one built from none. The reader builds one story for each page kind
  // from a part, so several may share one.
  virtual const void* StorySource(const Layout::iContentElement& story) const {
    (void)story;
    return nullptr;
  }
  // Whether two stories of one source hold the same content now.
  virtual bool StoriesAlike(const Layout::iContentElement& a, const Layout::iContentElement& b) const {
    (void)a;
    (void)b;
    return false;
  }
  // The bookmark name a link key "@" + id of the document stands for; empty
  // when the id is no bookmark's.
  virtual std::string AnchorName(int id) const {
    (void)id;
    return std::string();
  }
  // The numbering instance (its w:numId) the flow list `list_id` was read
  // from; 0 for a list the flow made.
  virtual int ListNumbering(int list_id) const {
    (void)list_id;
    return 0;
  }
  // The numbering instance and level the paragraph style named `style_id`
  // gives its paragraphs; false when it gives none.
  virtual bool StyleNumbering(const std::string& style_id, int& num_id, int& level) const {
    (void)style_id;
    (void)num_id;
    (void)level;
    return false;
  }
  // The page background the document was read with (its w:background with
  // what it holds), as XML; empty when it had none or the source is gone.
  virtual std::string BackgroundSourceXml() const { return std::string(); }
  // The page settings of the sections as the document was read (page size,
  // margins, header and footer distances); null when the record has none.
  virtual const Layout::PaginationDescription* SectionDescriptions() const { return nullptr; }
  // Whether the record was read from `content`, the main part's content as
  // it is now: once a write-back has replaced it, the source tree is gone
  // and its relationships may be too.
  virtual bool ReadsFrom(const OPC::PartContent* content) const = 0;
};

}  // namespace OOXML
}  // namespace kyv
