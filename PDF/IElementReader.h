#pragma once
// What a renderer asks of a content reader: elements one at a time and the
// nested content (forms, groups, soft masks, patterns, Type 3 glyphs) opened
// on them. The direct reader parses content streams; the hybrid reader
// replays recorded display lists and parses where it has none.
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
class SDFDoc;
}
namespace PDF {
class Element;
class GState;
namespace OCG {
class VisibilityContext;
}

class IElementReader {
public:
  virtual ~IElementReader() = default;

  // The next element of the innermost level, or null at its end.
  virtual Element* Next() = 0;
  virtual Element* Current() = 0;
  // Closes the innermost level; true when it was the outermost.
  virtual bool End() = 0;

  // Nested content, opened on the element just returned.
  virtual void FormBegin() = 0;
  virtual void GroupFormBegin() = 0;
  virtual void SoftMaskBegin(bool no_ctm) = 0;
  virtual void PatternBegin(const GState& gs, bool fill, bool reset_ctm) = 0;
  virtual void Type3FontBegin(UInt32 code, double x, double y, SDF::Obj* resources) = 0;
  virtual bool IsFormEmpty() = 0;

  virtual Common::Matrix2D GetPatternBaseMatrix(const GState& gs, bool fill) const = 0;
  virtual SDF::Obj* GetCurrentResources() const = 0;
  virtual Int32 GetDepth() const noexcept = 0;
  virtual Int64 GetErrorCount() const noexcept = 0;
  virtual const std::vector<std::string>& GetErrors() const noexcept = 0;
};

// A reader of PDF content: pages, single streams and content made in memory.
class IPDFElementReader : public IElementReader {
public:
  virtual void Begin(SDF::Obj* page, OCG::VisibilityContext* oc = nullptr) = 0;
  virtual void Begin(SDF::Obj* stream, SDF::Obj* resources, OCG::VisibilityContext* oc,
                     bool ignore_matrix = false) = 0;
  virtual void BeginContent(std::unique_ptr<Filters::Filter> content, SDF::Obj* resources,
                            SDF::SDFDoc* doc, OCG::VisibilityContext* oc = nullptr) = 0;
};

}  // namespace PDF
}  // namespace kyv
