#pragma once
// The resources a flow document carries for its own rendering. So far the
// font programs embedded in the source file: a converter registers them,
// the embedded font provider hands them to the font lookup and the font
// report tells whether a missing font had one.
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

struct EmbeddedFont {
  enum : UInt32 { kAttached = 1, kEmpty = 2 };
  std::shared_ptr<const std::vector<UInt8>> data;
  UInt32 flags = kAttached;
  bool HasData() const { return data && !data->empty(); }
};

class iFlowDocument;
class iContentElement;
class iContentNode;

// A content root outside the body and the number it is known by.
struct ContentRootRecord {
  iContentNode* node = nullptr;
  Int32 number = 0;
};

class iResourceProvider {
public:
  virtual ~iResourceProvider() = default;
  // The embedded font registered for the family and style, or null.
  virtual const EmbeddedFont* FindEmbeddedFont(StringRef family, bool bold, bool italic) const = 0;
  // What a document adds; a store of fonts alone answers nothing.
  virtual iFlowDocument* GetDocument() { return nullptr; }
  virtual void NotifyElementRemoved(iContentElement* element) { (void)element; }
  virtual void NotifyElementCopied(const iContentElement* source, iContentElement* copy) { (void)source, (void)copy; }
  virtual void NotifyResource(Int32 value) { (void)value; }
  virtual Int32 GetNodeResourceNumber(const iContentNode* node) const { (void)node; return -1; }
};

// The in-memory store a document keeps.
class SimpleResourceProvider : public iResourceProvider {
public:
  // Replaces an earlier registration of the same key; empty bytes register
  // the font with its "empty" flag.
  void AddEmbeddedFont(StringRef family, bool bold, bool italic, std::vector<UInt8> bytes);
  // Family names compare without case here.
  const EmbeddedFont* FindEmbeddedFont(StringRef family, bool bold, bool italic) const override;

private:
  static std::string Key(StringRef family);
  std::map<std::tuple<std::string, bool, bool>, EmbeddedFont> m_fonts;
};

}  // namespace Layout
}  // namespace kyv
