#pragma once
#include <memory>
#include <vector>

#include "office_b2x/WordProcessing/DocFileFormat/Plex.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

class WordDocument;

// The header story cut into the headers and footers of each section.
class HeaderAndFooterTable {
public:
  explicit HeaderAndFooterTable(WordDocument* doc);
  std::vector<std::shared_ptr<CharacterRange>> firstPageHeaders, evenPageHeaders, oddPageHeaders,
      firstPageFooters, evenPageFooters, oddPageFooters;
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
