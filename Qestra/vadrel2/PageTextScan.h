#pragma once
#include <string>

// A cheap look at a page's text before it is imported: the strings its
// content shows, read through their fonts' Unicode maps in content order,
// without building the page's model. Find uses it to leave pages that
// cannot hold the pattern unimported (and so unwritten at save).
namespace kyv::Qestra {

struct YZVPage;
struct YzvOutputMap;

enum class PageScan {
  kCannotHold,  // no shown text holds the pattern
  kMayHold,     // the text holds it, or something kept the scan from telling
};

// The page's shown text as yzvFindQuickText sees it is searched for the
// pattern (already in that form). Anything the scan does not read as
// plainly as the import does (forms, inline images, fonts set through a
// graphics state, codes without a Unicode value, damaged content) answers
// kMayHold, so that the page is imported and searched as before.
PageScan yzvPageScanForText(YZVPage* page, YzvOutputMap* expansion, const std::u16string& quick_pattern);

}  // namespace kyv::Qestra
