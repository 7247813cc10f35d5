#pragma once
// The comments of one converted page as an XFDF document: a highlight over
// each comment's anchor and text (note) annotations for replies, presenter
// notes, review states and comments whose anchor covers no text (those stand
// at the anchor's place). The page writer merges it into the page, matching
// annotations by their names, so the names are part of the contract:
// "comment-<id>-page-<page index>", with "-<n>" after every name but the
// first of the page and "speaker-note-" before the notes of the presenter.
#include <map>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
class WorkerVar;
namespace Filters {
class Filter;
}
namespace Layout {

// A rectangle in 1/40 pt of page space, y upward (y is the bottom edge).
struct CommentRect {
  Int32 x = 0, y = 0, width = 0, height = 0;
};
using CommentAnchors = std::map<Int32, std::vector<CommentRect>>;
// Per comment id its records: dictionaries with "id", "author", "date",
// "parent", "resolved", "reactions", "rich_text" and "plain_text".
using CommentRecords = std::map<Int32, std::vector<WorkerVar>>;

class SimpleCommentManager;

// The records of a document's comments: per thread root its own record,
// then its replies' (each with "parent" naming the root).
CommentRecords CommentRecordsOf(const SimpleCommentManager& manager);

// Writes the XFDF of page `page_number` (1-based) into `out`. Throws when a
// record's rich text is not well-formed XML.
void WriteCommentAnnotations(const CommentAnchors& anchors, const CommentRecords& records, Int32 page_number,
                             Filters::Filter& out);

// The rectangles of one anchor with overlapping neighbours merged.
std::vector<CommentRect> MergeCommentRects(const std::vector<CommentRect>& rects);

// A record's "date" as a PDF date: a number of days since 1899-12-30 (as a
// number or as text) is UTC ("Z"); an ISO 8601 text keeps its own offset
// (none given: "Z"). Empty when it is neither.
std::string CommentPdfDate(const WorkerVar& date);

}  // namespace Layout
}  // namespace kyv
