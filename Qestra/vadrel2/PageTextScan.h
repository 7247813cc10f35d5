#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// pattern (already in that form), and for the pattern split over pieces
// drawn in another order than they read. Forms are read where they are
// drawn, through their own resources. Anything the scan does not read as
// plainly as the import does (forms without resources of their own, inline
// images, fonts set through a graphics state, Type 3 fonts, marked content
// with a text of its own, mirrored text, codes without a Unicode value,
// damaged content) answers kMayHold, so that the page is imported and
// searched as before.
// Whether quick text read in pieces may hold the quick pattern however the
// page orders the pieces: the text holds it, or one piece ends with the
// pattern's start and the rest of it is made of whole pieces and the
// start of one more. `pieces` are where each piece begins in `text`.
bool yzvQuickPiecesMayHold(const std::u16string& text, const std::vector<size_t>& pieces,
                           const std::u16string& quick_pattern);

// What scans learnt of a document's fonts, kept by a caller that scans
// many of its pages (a find) and passed to each scan; made afresh for
// another document. It keeps too which content, read for a pattern, could
// not hold it: a page drawn by the same content streams, whose resources
// name the same objects, is answered so without reading them again.
struct PageScanCodes;
std::shared_ptr<PageScanCodes> yzvPageScanCodesCreate();
// How many codes this thread's scans have asked their fonts for (tests
// bound the work of a find so).
int64_t yzvPageScanCodesDecoded();
// How many content streams this thread's scans have decoded.
int64_t yzvPageScanStreamsRead();

// With `lend_content`, a page let through lends the content it decoded to
// the page's import on this thread (xqStreamLendDecoded), which the caller
// ends with xqStreamLoansEnd once it has imported the page or passed it by.
PageScan yzvPageScanForText(YZVPage* page, YzvOutputMap* expansion, const std::u16string& quick_pattern,
                            bool lend_content = false, PageScanCodes* codes = nullptr);

}  // namespace kyv::Qestra
