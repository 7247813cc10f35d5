/*
 * Turns document comments into an XFDF document of annotations for one page. CommentRecordsOf
 * flattens each top-level comment and its replies into dictionary records, and
 * WriteCommentAnnotations pairs such records with the page's anchor rectangles by comment id. The
 * writer class appends a highlight or a note for each record, then hidden replies for its resolved
 * state and reactions, and wraps the collected text at the end. A parent has to come before its
 * replies in the records, because a reply refers to the name its parent was given when it was
 * written.
 */
#include "Layout/FlowDocument/Providers/CommentAnnotationWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Common/WorkerVar.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "XMLParserGen/XMLCallbackParser.h"

namespace kyv {
namespace Layout {

namespace {

// A record by this author becomes a note, not a highlight, and its name gets the prefix
// "speaker-note-".
const char* const kPresenter = "Presenter";

// Keeps six significant digits and drops trailing zeros: 12.0 is written as 12, and 1234.567 as
// 1234.57.
std::string G(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Serves both attribute values and element text. Tab, line feed and carriage return become
// character references because an XML reader turns the raw characters into spaces inside an
// attribute.
std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    default:
      // Control characters have no place in XML 1.0.
      if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out;
}

// A member that is present but empty or null counts as missing, so no attribute is written for it.
bool Has(const WorkerVar& record, const char* key) {
  if (!record.HasMember(key)) return false;
  const WorkerVar v = record.GetMember(key);
  return !v.IsEmpty() && !v.IsNull();
}

// Values of other kinds, such as booleans, give the empty text.
std::string Text(const WorkerVar& record, const char* key) {
  const WorkerVar v = record.GetMember(key);
  if (v.GetType() == WorkerVar::kString) return v.AsString();
  if (v.GetType() == WorkerVar::kInt) return std::to_string(v.AsInt());
  if (v.GetType() == WorkerVar::kDouble) return G(v.AsDouble());
  return std::string();
}

// Numeric ids go through AsInt because the six digits of G would spoil long ones: a double 1234567
// would become 1.23457e+06. The result is also the key under which parents are found, so an id and
// a reference to it must be spelt alike.
std::string Id(const WorkerVar& record, const char* key) {
  const WorkerVar v = record.GetMember(key);
  if (v.GetType() == WorkerVar::kInt || v.GetType() == WorkerVar::kDouble) return std::to_string(v.AsInt());
  return Text(record, key);
}

// Checks that rich text is well-formed on its own, so that it can neither
// break the document nor close the element it is put in.
class WellFormedCheck : public XML::XMLCallbackParser {
public:
  using XMLCallbackParser::XMLCallbackParser;
  // The handlers are empty because the content is of no interest here, only whether the parse
  // succeeds.
  void OnStartElement(StringRef, StringRef, ConstArrayRef<XML::AttributePair>) override {}
  void OnEndElement(StringRef) override {}
  void OnCharacters(StringRef) override {}
};

void CheckRichText(const std::string& xhtml) {
  // The wrapper gives the fragment the single root element that XML requires, so bare text or
  // several sibling elements are accepted. A closing tag with no opening tag inside the fragment
  // is not well-formed.
  const std::string wrapped = "<kyv-rich-text>" + xhtml + "</kyv-rich-text>";
  WellFormedCheck check(
      std::make_unique<Filters::ExtBufInputFilter>(wrapped.data(), static_cast<UInt32>(wrapped.size())));
  check.SetMaxDepth(256);
  check.ParseImpl(-1);
}

class CommentAnnotationWriter {
public:
  // Callers count pages from 1, while the page attribute and the annotation names count from 0.
  explicit CommentAnnotationWriter(Int32 page_number) : m_page_index(page_number - 1) {}

  void Add(const std::vector<CommentRect>& anchor, const std::vector<WorkerVar>& records) {
    const std::vector<CommentRect> merged = MergeCommentRects(anchor);
    std::string coords, rect;
    double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
    bool first = true;
    for (const CommentRect& r : merged) {
      // Converts 1/40 points to points. The far edge is summed as a double, since x plus width
      // could overflow Int32.
      const double x1 = r.x / 40.0, x2 = (static_cast<double>(r.x) + r.width) / 40.0;
      const double y1 = r.y / 40.0, y2 = (static_cast<double>(r.y) + r.height) / 40.0;
      if (!coords.empty()) coords += ',';
      // Each rectangle gives four corners, the two at y2 first, each pair from left to right. With
      // x 400, y 80, width 800 and height 480 this is 10,14,30,14,10,2,30,2.
      coords += G(x1) + "," + G(y2) + "," + G(x2) + "," + G(y2) + "," + G(x1) + "," + G(y1) + "," + G(x2) + "," + G(y1);
      // The first rectangle seeds the bounds; starting from the zeros would stretch the box to the
      // page origin.
      if (first) bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
      else bx1 = std::min(bx1, x1), by1 = std::min(by1, y1), bx2 = std::max(bx2, x2), by2 = std::max(by2, y2);
      first = false;
    }
    // An anchor that covers nothing (a bare reference, or a range that
    // holds no text) would be a highlight no reader can see or click: the
    // comment is a note at its place instead, a square of its line's height.
    const bool point = std::all_of(merged.begin(), merged.end(), [](const CommentRect& r) {
      // 40 units are one point, so every rectangle must be thinner than a point in some direction.
      // An empty list also passes, which is why the next condition tests for it; the rect then
      // stays all zeros.
      return r.width < 40 || r.height < 40;
    });
    if (point && !merged.empty()) {
      const CommentRect& at = merged.back();
      const double side = std::clamp(at.height / 40.0, 8.0, 24.0);
      bx1 = at.x / 40.0, by1 = at.y / 40.0, bx2 = bx1 + side, by2 = by1 + side;
    }
    rect = G(bx1) + "," + G(by1) + "," + G(bx2) + "," + G(by2);
    for (const WorkerVar& r : records) {
      if (r.AsDictionary() == nullptr) continue;
      // The rect and coords set below belong to this page only, so they go into a copy and not
      // into the caller's record.
      WorkerVar record = WorkerVar::CloneDictionary(r);
      record.Set(StringRef("rect"), StringRef(rect));
      // Replies are notes even over a visible anchor, because only TextAnnotation writes the
      // reference to the parent.
      const bool note = point || Text(record, "author") == kPresenter || Has(record, "parent");
      std::string name;
      if (note) {
        name = TextAnnotation(record, false, nullptr);
      } else {
        record.Set(StringRef("coords"), StringRef(coords));
        name = Highlight(record);
      }
      // Must follow the record's own annotation: the hidden replies look up the name that it has
      // just stored.
      ReviewReplies(record);
    }
  }

  std::string Document() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
           "xml:space=\"preserve\"><annots>" +
           m_annots + "</annots></xfdf>\n";
  }

private:
  // Name, date, title, rect and page; the name is remembered per record id.
  std::string Common(const WorkerVar& record) {
    const std::string id = Id(record, "id");
    std::string name = "comment-" + id + "-page-" + std::to_string(m_page_index);
    // The counter runs over all annotations of the page, which keeps names distinct when one id is
    // written several times. On page 3 the first annotation may be comment-7-page-2 and the next
    // one comment-7-page-2-1.
    if (m_counter > 0) {
      name += '-';
      name += std::to_string(m_counter);
    }
    ++m_counter;
    if (Text(record, "author") == kPresenter) name = "speaker-note-" + name;
    // Keeps an existing entry: hidden review replies carry the same id as their comment and must
    // not replace the name that later replies refer to.
    m_first_names.emplace(id, name);
    std::string a = " name=\"" + Escape(name) + "\"";
    if (Has(record, "date")) {
      const std::string date = CommentPdfDate(record.GetMember("date"));
      // A date that cannot be read leaves out the attribute; the annotation is still written.
      if (!date.empty()) a += " date=\"" + date + "\"";
    }
    if (Has(record, "author")) a += " title=\"" + Escape(Text(record, "author")) + "\"";
    a += " rect=\"" + Escape(Text(record, "rect")) + "\" page=\"" + std::to_string(m_page_index) + "\"";
    m_last_name = name;
    return a;
  }

  std::string CreationDate(const WorkerVar& record) {
    if (!Has(record, "date")) return std::string();
    const std::string date = CommentPdfDate(record.GetMember("date"));
    return date.empty() ? std::string() : " creationdate=\"" + date + "\"";
  }

  std::string Contents(const WorkerVar& record) {
    std::string c;
    if (Has(record, "rich_text")) {
      const std::string xhtml = Text(record, "rich_text");
      // Rich text is inserted unescaped so that its markup survives, which is why it has to pass
      // this check first.
      CheckRichText(xhtml);
      c += "<contents-richtext>" + xhtml + "</contents-richtext>";
    }
    if (Has(record, "plain_text")) c += "<contents>" + Escape(Text(record, "plain_text")) + "</contents>";
    return c;
  }

  std::string Highlight(const WorkerVar& record) {
    std::string a = " flags=\"print\" color=\"#FFFF00\" subject=\"Highlight\" opacity=\"0.25\" coords=\"" +
                    Escape(Text(record, "coords")) + "\"" + CreationDate(record);
    const std::string contents = Contents(record);
    a += Common(record);
    m_annots += "<highlight" + a + ">" + contents + "</highlight>";
    return m_last_name;
  }

  // A note; `state` makes it a hidden review reply with only its plain text.
  std::string TextAnnotation(const WorkerVar& record, bool hidden, const char* state) {
    std::string a = std::string(" flags=\"") + (hidden ? "hidden,print,nozoom,norotate" : "print,nozoom,norotate") +
                    "\" color=\"#FFFF00\" subject=\"Note\" icon=\"Comment\" statemodel=\"Review\"" +
                    CreationDate(record);
    if (Has(record, "parent")) {
      const std::string parent = Id(record, "parent");
      auto it = m_first_names.find(parent);
      // If the parent has no annotation on this page so far, the reference uses the basic form of
      // its name, without prefix or counter.
      const std::string target =
          it != m_first_names.end() ? it->second : "comment-" + parent + "-page-" + std::to_string(m_page_index);
      a += " inreplyto=\"" + Escape(target) + "\"";
    }
    if (state != nullptr) a += std::string(" state=\"") + state + "\"";
    std::string contents;
    if (hidden) {
      if (Has(record, "plain_text")) contents = "<contents>" + Escape(Text(record, "plain_text")) + "</contents>";
    } else {
      contents = Contents(record);
    }
    a += Common(record);
    m_annots += "<text" + a + ">" + contents + "</text>";
    return m_last_name;
  }

  void ReviewReplies(const WorkerVar& record) {
    WorkerVar copy = WorkerVar::CloneDictionary(record);
    // The new parent is the record itself, even if the record is a reply, so the state attaches to
    // the very comment it describes. The copy keeps the id as well.
    copy.Set(StringRef("parent"), record.GetMember("id"));
    copy.Remove("rich_text");
    const std::string author = Text(record, "author");
    if (record.GetMember("resolved").AsBool()) {
      // The record does not say who resolved the comment, so the comment's own author and date are
      // used.
      copy.Set(StringRef("plain_text"), StringRef("Completed set by " + author));
      TextAnnotation(copy, true, "Completed");
    }
    const WorkerVar reactions = record.GetMember("reactions");
    if (reactions.AsArray() == nullptr) return;
    for (UInt32 i = 0; i < reactions.Size(); ++i) {
      const WorkerVar& reaction = reactions.GetAt(i);
      if (reaction.AsDictionary() == nullptr) continue;
      // Date, author and text are all set again on each pass, so nothing of the previous reaction,
      // or of the comment itself, stays in the shared copy.
      copy.Set(StringRef("date"), reaction.GetMember("date"));
      copy.Set(StringRef("author"), reaction.GetMember("author"));
      copy.Set(StringRef("plain_text"), StringRef("Accepted set by " + Text(reaction, "author")));
      TextAnnotation(copy, true, "Accepted");
    }
  }

  Int32 m_page_index;
  UInt32 m_counter = 0;
  // From record id to the name of the first annotation written for it on this page.
  std::map<std::string, std::string> m_first_names;
  std::string m_last_name;
  std::string m_annots;
};

// Reads exactly n decimal digits, without a sign or spaces. If the text is too short or another
// character occurs, the output is left unchanged.
bool Digits(const std::string& s, size_t at, size_t n, Int32& out) {
  if (at + n > s.size()) return false;
  Int32 v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[at + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

std::string Two(Int32 v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

std::vector<CommentRect> MergeCommentRects(const std::vector<CommentRect>& rects) {
  std::vector<CommentRect> out;
  auto tiny = [](const CommentRect& r) { return r.width < 1 || r.height < 1; };
  for (const CommentRect& r : rects) {
    // Rectangles without a visible extent are passed on as they are and are not merged with a
    // neighbour.
    if (out.empty() || tiny(out.back()) || tiny(r)) {
      out.push_back(r);
      continue;
    }
    // Only the last output rectangle is compared, so the input order matters: rectangles that
    // overlap but are separated in the list by another one can stay apart.
    CommentRect& last = out.back();
    const Int64 lx2 = Int64(last.x) + last.width, ly2 = Int64(last.y) + last.height;
    const Int64 rx2 = Int64(r.x) + r.width, ry2 = Int64(r.y) + r.height;
    // The comparisons are strict, so rectangles that merely touch are not merged: x 0 with width
    // 100 and x 100 with width 50 stay two.
    const bool overlap = Int64(r.x) < lx2 && Int64(last.x) < rx2 && Int64(r.y) < ly2 && Int64(last.y) < ry2;
    if (!overlap) {
      out.push_back(r);
      continue;
    }
    const Int64 x1 = std::min<Int64>(last.x, r.x), y1 = std::min<Int64>(last.y, r.y);
    const Int64 x2 = std::max(lx2, rx2), y2 = std::max(ly2, ry2);
    auto clamp = [](Int64 v) { return static_cast<Int32>(std::clamp<Int64>(v, INT32_MIN, INT32_MAX)); };
    // The result is the bounding box of both, clamped because the union of two Int32 rectangles
    // can be wider than Int32 allows.
    last = {clamp(x1), clamp(y1), clamp(x2 - x1), clamp(y2 - y1)};
  }
  return out;
}

// Accepts ISO text, a day count, or a day count given as text, and returns a PDF date string.
// Input it rejects gives the empty text, which callers take as having no date.
std::string CommentPdfDate(const WorkerVar& date) {
  Int32 Y = 0, M = 0, D = 0, h = 0, m = 0, s = 0;
  std::string offset = "Z";
  bool have = false;
  const std::string text = date.GetType() == WorkerVar::kString ? date.AsString() : std::string();
  // The length test comes before the separators are indexed. Text without this shape, such as a
  // plain number, goes to the day-count branch.
  if (!text.empty() && Digits(text, 0, 4, Y) && text.size() >= 10 && text[4] == '-' && Digits(text, 5, 2, M) &&
      text[7] == '-' && Digits(text, 8, 2, D)) {
    // ISO 8601: date, optional time, optional "Z" or offset.
    size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
      // Once a time has begun, hours and minutes are both required; seconds are optional.
      if (!Digits(text, at + 1, 2, h) || at + 3 >= text.size() || text[at + 3] != ':' || !Digits(text, at + 4, 2, m))
        return std::string();
      at += 6;
      if (at < text.size() && text[at] == ':') {
        if (!Digits(text, at + 1, 2, s)) return std::string();
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
          // Fractions of a second are skipped, as the result has no place for them.
          ++at;
          while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        }
      }
    }
    if (at < text.size()) {
      if (text[at] == 'Z' && at + 1 == text.size()) {
        offset = "Z";
      } else if (text[at] == '+' || text[at] == '-') {
        Int32 oh = 0, om = 0;
        if (!Digits(text, at + 1, 2, oh)) return std::string();
        size_t next = at + 3;
        // The colon is optional and so are the minutes: +02:30 and +0230 both become +02'30', and
        // +02 becomes +02'00'.
        if (next < text.size() && text[next] == ':') ++next;
        if (next < text.size() && !Digits(text, next, 2, om)) return std::string();
        if (oh > 23 || om > 59) return std::string();
        offset = std::string(1, text[at]) + Two(oh) + "'" + Two(om) + "'";
      } else {
        return std::string();
      }
    }
    // Second 60 is accepted for leap seconds.
    have = M >= 1 && M <= 12 && D >= 1 && D <= 31 && h <= 23 && m <= 59 && s <= 60;
    if (!have) return std::string();
  } else {
    // Days since 1899-12-30, as a number or as its text.
    double days = 0;
    if (date.GetType() == WorkerVar::kInt || date.GetType() == WorkerVar::kDouble) {
      days = date.AsDouble();
    } else if (!text.empty()) {
      char* end = nullptr;
      days = std::strtod(text.c_str(), &end);
      // The whole text must be a number; "12abc" is rejected.
      if (end == text.c_str() || *end != '\0') return std::string();
    } else {
      return std::string();
    }
    // Years 1 to 9999 only.
    if (!std::isfinite(days) || days < -693593 || days > 2958465) return std::string();
    // A day has 8.64e10 microseconds, so 0.5 gives 43200000000, which is noon. The range test
    // above keeps the product well inside Int64. The offset remains "Z" for day counts.
    const Int64 micro = static_cast<Int64>(std::llround(days * 8.64e10));
    const Common::DataFormatter::DateTime dt(micro);
    if (dt.m_date == Common::DataFormatter::DateTime::kNotADate) return std::string();
    Y = static_cast<Int32>(dt.m_year), M = static_cast<Int32>(dt.m_month), D = static_cast<Int32>(dt.m_day);
    h = static_cast<Int32>(dt.m_hours), m = static_cast<Int32>(dt.m_minutes), s = static_cast<Int32>(dt.m_seconds);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", Y, M, D, h, m, s);
  return buf + offset;
}

CommentRecords CommentRecordsOf(const SimpleCommentManager& manager) {
  // Dates are microseconds since 1899-12-30; the records count days.
  const auto record = [](const CommentBase& c, const CommentBase* parent) {
    WorkerVar r = WorkerVar::NewDictionary();
    r.Set(StringRef("id"), c.GetId());
    if (c.GetAuthor() != nullptr) r.Set(StringRef("author"), c.GetAuthor()->GetName());
    // A date of 1 or less is left out of the record, so the annotation gets no date attribute.
    if (c.GetDate() > 1) r.Set(StringRef("date"), static_cast<double>(c.GetDate()) / 8.64e10);
    if (parent != nullptr) r.Set(StringRef("parent"), parent->GetId());
    r.Set(StringRef("resolved"), c.IsResolved());
    if (!c.GetReactions().empty()) {
      WorkerVar reactions = WorkerVar::NewArray();
      for (const CommentReaction& reaction : c.GetReactions()) {
        WorkerVar one = WorkerVar::NewDictionary();
        if (reaction.author != nullptr) one.Set(StringRef("author"), reaction.author->GetName());
        if (reaction.date > 1) one.Set(StringRef("date"), static_cast<double>(reaction.date) / 8.64e10);
        reactions.Append(one);
      }
      r.Set(StringRef("reactions"), reactions);
    }
    r.Set(StringRef("plain_text"), StringRef(c.GetText()));
    return r;
  };
  CommentRecords records;
  for (CommentBase* c : manager.GetComments()) {
    // Replies are collected through their parent below; taking them here too would write them
    // twice.
    if (c->GetParent() != nullptr) continue;
    std::vector<WorkerVar>& thread = records[c->GetId()];
    thread.push_back(record(*c, nullptr));
    for (const CommentBase* reply : c->GetReplies()) thread.push_back(record(*reply, c));
  }
  return records;
}

void WriteCommentAnnotations(const CommentAnchors& anchors, const CommentRecords& records, Int32 page_number,
                             Filters::Filter& out) {
  CommentAnnotationWriter writer(page_number);
  for (const auto& [id, rects] : anchors) {
    auto it = records.find(id);
    // Anchors whose comment has no records are skipped. Without any match the output is still a
    // complete document with an empty list.
    if (it == records.end() || it->second.empty()) continue;
    writer.Add(rects, it->second);
  }
  const std::string xml = writer.Document();
  Filters::FilterWriter w(out);
  w.WriteBuffer(xml.data(), static_cast<UInt32>(xml.size()));
  w.Flush();
}

}  // namespace Layout
}  // namespace kyv
