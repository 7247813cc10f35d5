/*
 * Turns Word comments into entries of the flow document's comment manager. On construction, a
 * light tag scan over the raw part texts fills lookup tables that chain a comment's id to its
 * paragraph ids, and those to done state, parent paragraph, durable id and reactions. BuildComment
 * then takes one parsed comment at a time, follows that chain, creates the entry, has the body
 * callback fill it, adds reactions and joins a reply to its parent. A reply finds its parent
 * through a table that BuildComment itself fills, so parents have to be built before their
 * replies.
 */
#include "OOXML/Word/FlowCommentBuilder.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "Common/StringRef.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

namespace {

// Calls `visit(local name, tag text, closing)` for every element tag of the
// text; comments, processing instructions and declarations are skipped.
template <class Visit>
void ForEachTag(const std::string& xml, Visit visit) {
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    if (at + 1 >= xml.size() || xml[at + 1] == '?' || xml[at + 1] == '!') continue;
    const bool closing = xml[at + 1] == '/';
    const size_t name_at = at + (closing ? 2 : 1);
    size_t end = name_at;
    while (end < xml.size() && xml[end] != ' ' && xml[end] != '>' && xml[end] != '/' && xml[end] != '\t' &&
           xml[end] != '\r' && xml[end] != '\n')
      ++end;
    size_t close = end;
    char quote = 0;
    // Quotes are tracked because a '>' inside an attribute value does not end the tag.
    for (; close < xml.size(); ++close) {
      const char c = xml[close];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    // A tag that never closes ends the scan; the tags before it have already been visited.
    if (close >= xml.size()) return;
    std::string_view name(xml.data() + name_at, end - name_at);
    // Drops the namespace prefix, so "w:comment" is visited as "comment" whatever prefix the part
    // binds.
    if (const size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    visit(name, std::string_view(xml.data() + at, close + 1 - at), closing);
    // Resumes at the closing '>', so a '<' inside an attribute value is not mistaken for a new
    // tag.
    at = close;
  }
}

// The value of the attribute of that local name (any prefix) in a tag.
bool TagAttribute(std::string_view tag, std::string_view local, std::string& value) {
  for (size_t at = tag.find(local); at != std::string_view::npos; at = tag.find(local, at + 1)) {
    // The name has to start right after white space or a prefix colon, and the next check wants
    // '=' and a quote right behind it. Searching "paraId" therefore passes over "paraIdParent",
    // where a 'P' follows.
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != ':' && tag[at - 1] != '\t' && tag[at - 1] != '\n')) continue;
    size_t eq = at + local.size();
    if (eq + 1 >= tag.size() || tag[eq] != '=' || (tag[eq + 1] != '"' && tag[eq + 1] != '\'')) continue;
    const size_t end = tag.find(tag[eq + 1], eq + 2);
    if (end == std::string_view::npos) return false;
    value.assign(tag.substr(eq + 2, end - eq - 2));
    return true;
  }
  return false;
}

// Reads up to eight hex digits, which fit 32 bits: "0000000A" gives 10. On failure `value` keeps
// what the caller put there, and callers rely on that for their defaults.
bool HexAttribute(std::string_view tag, std::string_view local, UInt32& value) {
  std::string text;
  if (!TagAttribute(tag, local, text) || text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (end == text.c_str() || *end != '\0') return false;
  value = static_cast<UInt32>(v);
  return true;
}

// A missing attribute counts as off.
bool OnAttribute(std::string_view tag, std::string_view local) {
  std::string text;
  if (!TagAttribute(tag, local, text)) return false;
  return text == "1" || text == "true" || text == "on";
}

// Reads exactly `n` decimal digits from `at`; `out` is written only on success, so a failed read
// leaves the caller's default.
bool Digits(const std::string& s, size_t at, size_t n, Int64& out) {
  if (at + n > s.size()) return false;
  Int64 v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[at + i] < '0' || s[at + i] > '9') return false;
    v = v * 10 + (s[at + i] - '0');
  }
  out = v;
  return true;
}

// Days from 1970-01-01 of a civil date.
Int64 DaysFromCivil(Int64 y, Int64 m, Int64 d) {
  // Years are counted from March, which puts the leap day last. For 1970-01-01: y = 1969, era 4,
  // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const Int64 yoe = y - era * 400;
  const Int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const Int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// The texts are needed only during construction, as the tables keep their own copies. The manager
// is held by reference and has to outlive the builder.
FlowCommentBuilder::FlowCommentBuilder(Layout::SimpleCommentManager& manager, const PartTexts& texts, BodyBuilder body)
    : m_manager(manager), m_body(std::move(body)) {
  ReadParts(texts);
}

// A date alone means midnight; after a 'T' hours and minutes are required, while seconds are
// optional and their fraction is dropped. For "2024-03-05T10:20:30Z" the day is 19787 + 25569 =
// 45356, to which 37230 seconds are added.
Int64 FlowCommentBuilder::ParseDateTimeValue(const std::string& text) {
  Int64 Y = 0, M = 0, D = 0, h = 0, m = 0, s = 0;
  // The length test comes before the single characters are indexed, so a short text gives 0
  // instead of a read past its end.
  if (!Digits(text, 0, 4, Y) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, M) || text[7] != '-' ||
      !Digits(text, 8, 2, D) || M < 1 || M > 12 || D < 1 || D > 31)
    return 0;
  size_t at = 10;
  if (at < text.size() && text[at] == 'T') {
    if (!Digits(text, at + 1, 2, h) || at + 3 >= text.size() || text[at + 3] != ':' || !Digits(text, at + 4, 2, m))
      return 0;
    at += 6;
    if (at < text.size() && text[at] == ':') {
      if (!Digits(text, at + 1, 2, s)) return 0;
      at += 3;
      while (at < text.size() && (text[at] == '.' || (text[at] >= '0' && text[at] <= '9'))) ++at;
    }
  }
  Int64 offset = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    Int64 oh = 0, om = 0;
    if (!Digits(text, at + 1, 2, oh)) return 0;
    // Accepts both "+02:00" and "+0200"; with "+02" the minutes stay 0.
    const size_t mm = at + 3 < text.size() && text[at + 3] == ':' ? at + 4 : at + 3;
    Digits(text, mm, 2, om);
    offset = (text[at] == '-' ? -1 : 1) * (oh * 60 + om) * 60;
  }
  if (h > 23 || m > 59 || s > 60) return 0;
  // 1899-12-30 is 25569 days before 1970-01-01.
  const Int64 days = DaysFromCivil(Y, M, D) + 25569;
  // Local time minus its offset is UTC: 10:20 at +02:00 subtracts 7200 seconds and gives 08:20. A
  // second of 60 runs into the next minute.
  const Int64 seconds = days * 86400 + h * 3600 + m * 60 + s - offset;
  return seconds * 1000000;
}

// The tables are filled once, here; BuildComment only reads them.
void FlowCommentBuilder::ReadParts(const PartTexts& texts) {
  // Each comment's paragraphs, in order.
  Int32 current = -1;
  bool in_comment = false;
  ForEachTag(texts.comments, [&](std::string_view name, std::string_view tag, bool closing) {
    if (name == "comment") {
      if (closing) {
        in_comment = false;
        return;
      }
      std::string id;
      in_comment = TagAttribute(tag, "id", id) && !id.empty();
      current = in_comment ? static_cast<Int32>(std::strtol(id.c_str(), nullptr, 10)) : -1;
      // A self-closing comment gets no closing call, so the state is reset here; otherwise later
      // paragraphs would be credited to it.
      if (tag.size() >= 2 && tag[tag.size() - 2] == '/') in_comment = false;
    } else if (name == "p" && !closing && in_comment) {
      UInt32 para = 0;
      if (HexAttribute(tag, "paraId", para)) m_paragraph_ids[current].push_back(para);
    }
  });
  ForEachTag(texts.extended, [&](std::string_view name, std::string_view tag, bool closing) {
    if (closing || name != "commentEx") return;
    UInt32 para = 0;
    if (!HexAttribute(tag, "paraId", para)) return;
    Extension ex;
    ex.has_parent = HexAttribute(tag, "paraIdParent", ex.parent);
    ex.done = OnAttribute(tag, "done");
    m_extensions.emplace(para, ex);  // the first one counts
  });
  // Reactions are keyed by durable id, so they need both the part that maps paragraphs to durable
  // ids and the part that lists reactions.
  if (texts.ids.empty() || texts.extensible.empty()) return;
  ForEachTag(texts.ids, [&](std::string_view name, std::string_view tag, bool closing) {
    if (closing || name != "commentId") return;
    UInt32 para = 0, durable = 1;
    if (!HexAttribute(tag, "paraId", para)) return;
    // The preset 1 stays when the attribute is absent or not hex.
    HexAttribute(tag, "durableId", durable);
    m_durable_ids.emplace(para, durable);
  });
  // The people of the last reaction of type 1 of each extensible comment.
  UInt32 durable = 0;
  // These flags track where the scan stands: inside a comment with a durable id, in its first
  // `ext` element, in a type 1 reaction, in one person's entry. Tags met outside the expected
  // nesting are ignored.
  bool have_durable = false, in_like = false, first_ext = false, ext_done = false;
  std::vector<Reaction> people;
  Reaction pending;
  bool in_info = false;
  ForEachTag(texts.extensible, [&](std::string_view name, std::string_view tag, bool closing) {
    if (name == "commentExtensible") {
      if (!closing) {
        have_durable = HexAttribute(tag, "durableId", durable);
        first_ext = ext_done = false;
        if (tag.size() >= 2 && tag[tag.size() - 2] == '/') have_durable = false;
      } else {
        have_durable = false;
      }
    } else if (!have_durable) {
      return;
    } else if (name == "ext") {
      if (!closing && !ext_done) first_ext = true;
      if (closing && first_ext) first_ext = false, ext_done = true;
    } else if (name == "reaction" && first_ext) {
      if (!closing) {
        std::string type;
        in_like = TagAttribute(tag, "reactionType", type) && type == "1";
        // Clearing here and overwriting at the closing tag make a later type 1 reaction replace an
        // earlier one instead of adding to it.
        if (in_like) people.clear();
      } else if (in_like) {
        m_reactions[durable] = people;
        in_like = false;
      }
    } else if (name == "reactionInfo" && in_like) {
      if (!closing) {
        pending = Reaction();
        // The short-circuit prefers the UTC date and falls back to "date"; the user name below
        // works the same way.
        TagAttribute(tag, "dateUtc", pending.date) || TagAttribute(tag, "date", pending.date);
        in_info = true;
      } else if (in_info) {
        // An entry that named no user is dropped.
        if (!pending.author.empty()) people.push_back(pending);
        in_info = false;
      }
    } else if (name == "user" && in_info && !closing) {
      TagAttribute(tag, "userName", pending.author) || TagAttribute(tag, "name", pending.author);
    }
  });
}

// An unknown id gives an empty list, which leaves the comment without done state, parent or
// reactions.
std::vector<UInt32> FlowCommentBuilder::CollectParagraphIds(Int32 id) const {
  auto it = m_paragraph_ids.find(id);
  return it != m_paragraph_ids.end() ? it->second : std::vector<UInt32>();
}

void FlowCommentBuilder::BuildComment(XML::ParserBranchBase& comment) {
  const std::optional<std::string> id_text = AttributeText(&comment, "id");
  if (!id_text || id_text->empty()) return;
  char* end = nullptr;
  const long id_value = std::strtol(id_text->c_str(), &end, 10);
  if (end == id_text->c_str() || id_value < 0 || id_value > 0x7FFFFFFF) return;
  const Int32 id = static_cast<Int32>(id_value);
  const Layout::iAuthor* author = m_manager.GetOrAddAuthor(StringRef(AttributeText(&comment, "author").value_or("")));
  const Int64 date = ParseDateTimeValue(AttributeText(&comment, "date").value_or(""));
  const std::vector<UInt32> paragraphs = CollectParagraphIds(id);
  bool done = false;
  Int32 parent = -1;
  // The first paragraph with an extension entry decides both done state and parent. If it names
  // parent paragraph 0x0A, and 0x0A was recorded for comment 3, this comment becomes a reply to
  // comment 3.
  for (UInt32 para : paragraphs) {
    auto ex = m_extensions.find(para);
    if (ex == m_extensions.end()) continue;
    done = ex->second.done;
    if (ex->second.has_parent) {
      auto p = m_comment_id_by_para_id.find(ex->second.parent);
      if (p != m_comment_id_by_para_id.end()) parent = p->second;
    }
    break;
  }
  Layout::CommentBase* flow = m_manager.CreateComment(author, id, date, done);
  // Leaving here also skips the recording at the end, so these paragraphs do not lead later
  // replies to a comment that was not created.
  if (flow == nullptr) return;
  if (Layout::SimpleGroup* content = flow->GetContent(); content != nullptr && m_body) m_body(comment, *content);
  CollectReactions(*flow, paragraphs);
  // A parent of -1 means none was named or it has not been built yet; the comment then stands on
  // its own.
  if (parent >= 0)
    if (Layout::CommentBase* root = m_manager.GetComment(parent)) root->AddReply(*flow);
  // Recorded last, for the replies that follow; emplace keeps the first comment that claimed a
  // paragraph id.
  for (UInt32 para : paragraphs) m_comment_id_by_para_id.emplace(para, id);
}

// The first paragraph with a durable id settles the matter: if that id has no reactions, later
// paragraphs are not tried.
void FlowCommentBuilder::CollectReactions(Layout::CommentBase& flow, const std::vector<UInt32>& paragraph_ids) {
  for (UInt32 para : paragraph_ids) {
    auto d = m_durable_ids.find(para);
    if (d == m_durable_ids.end()) continue;
    auto people = m_reactions.find(d->second);
    if (people == m_reactions.end()) return;
    for (const Reaction& r : people->second)
      flow.AddReaction(m_manager.GetOrAddAuthor(StringRef(r.author)), ParseDateTimeValue(r.date), 1);
    return;
  }
}

}  // namespace OOXML
}  // namespace kyv
