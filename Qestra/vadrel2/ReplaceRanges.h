#pragma once
#include <string>

#include "Qestra/vadrel2/Replace.h"

namespace kyv::Qestra {

// ReplaceTextInPdf's run over page ranges at once (settings.threads of
// them, 0 for the machine's, at most 8), each in a document of its own
// opened from the file, their changes joined into the first range's and
// saved once. The galley ids each range gives count from the stored
// highest and are renumbered by what the ranges before it gave, before its
// pages are written. -1, nothing written and the reason in `why`, when the
// ranges' results are seen to differ from a single run's (a warning, an
// object two ranges' pages share changed, records of earlier edits, fewer
// than 16 pages, a failure in a range, ...): the caller runs over all pages
// then. Else the save's status. What a page's reading leaves in memory for
// later pages is not seen (see ReplaceSettings::threads).
int ReplaceTextInPdfRanges(const std::string& pdf, const std::string& out_pdf, const ReplacePair& pair,
                           const ReplaceSettings& settings, ReplaceCounts* counts, std::string* why);

}  // namespace kyv::Qestra
