/*
 * Splits URIs into components and resolves relative references. The URI constructor scans once
 * from left to right for scheme, authority and path, keeping them as views into its own text, and
 * percent-decodes the path. DataURI builds on it and cuts the path at the first comma.
 * ResolveURIReference uses a separate splitter that copies all five components undecoded, because
 * it has to put them together again.
 */
#include "Common/URIUtil.h"

#include <cctype>

#include "Common/Exception.h"
#include "Common/StringStream.h"

namespace kyv {

namespace {

constexpr char kSourceFile[] = "Common/URIUtil";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Index of the first of `set` in text from pos on, or the size.
UInt32 FindAny(StringRef text, UInt32 pos, const char* set) {
  for (UInt32 i = pos; i < text.Size(); ++i) {
    for (const char* s = set; *s; ++s) {
      if (text[i] == *s) return i;
    }
  }
  return text.Size();
}

}  // namespace

URISchemeKind URI::KindOfScheme(StringRef scheme) {
  struct Entry {
    const char* name;
    URISchemeKind kind;
  };
  static const Entry kTable[] = {{"file", URISchemeKind::kFile},
                                 {"http", URISchemeKind::kHttp},
                                 {"https", URISchemeKind::kHttps},
                                 {"data", URISchemeKind::kData},
                                 {"blob", URISchemeKind::kBlob}};
  // ASCII case folding only: a scheme is ASCII, and bytes that are not
  // (or not UTF-8) simply match nothing.
  for (const Entry& e : kTable) {
    const StringRef name(e.name);
    // Equal sizes keep scheme[i] in range and stop "http" from matching "https".
    if (name.Size() != scheme.Size()) continue;
    bool same = true;
    for (UInt32 i = 0; i < name.Size() && same; ++i) {
      char c = scheme[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[i];
    }
    if (same) return e.kind;
  }
  return URISchemeKind::kUnknown;
}

URI::URI(StringRef text, UInt32 flags) : m_text(text) {
  const StringRef all = m_text.ToStringRef();
  UInt32 pos = 0;
  // A slash also ends the search, so "a/b:c" has no scheme and is all path.
  const UInt32 cand_end = FindAny(all, 0, ":/");
  // With this flag "C:/x" stays whole as the path instead of getting the scheme "C".
  const bool one_letter_drive =
      (flags & kURIDriveLetterIsNotScheme) && cand_end == 1 && IsAsciiLetter(all[0]);
  if (cand_end < all.Size() && all[cand_end] == ':' && !one_letter_drive) {
    m_scheme = all.SubStr(0, cand_end);
    m_kind = KindOfScheme(m_scheme);
    pos = cand_end + 1;
    if (all.SubStr(pos).StartsWith("//")) {
      pos += 2;
      if (!(m_kind == URISchemeKind::kFile && (flags & kURIFileWithoutAuthority))) {
        const UInt32 slash = FindAny(all, pos, "/");
        m_authority = all.SubStr(pos, slash - pos);
        pos = slash;
      }
    }
  }
  // The path ends before a query or fragment, and this constructor stores neither.
  const UInt32 path_end = FindAny(all, pos, "?#");
  m_path = all.SubStr(pos, path_end - pos);
  if (m_path.Contains('%')) {
    FlexStringStream<128> sink;
    const StringRef decoded = m_path.PercentDecoded(sink);
    // A malformed escape keeps the text as written rather than losing it.
    if (!decoded.IsEmpty() || m_path.IsEmpty()) {
      // The sink ends with this block, so the decoded bytes are copied into m_decoded before
      // m_path views them.
      m_decoded.emplace_back(decoded.ToStdString());
      m_path = StringRef(m_decoded.back());
    }
  }
  // Turns "/C:/a" into "C:/a". It comes after decoding, so "/C%3A/a" is recognised too, and the
  // size test guards the read of m_path[2].
  if (m_kind == URISchemeKind::kFile && (flags & kURIStripSlashBeforeDrive) && m_path.Size() > 2 &&
      m_path[0] == '/' && IsAsciiLetter(m_path[1]) && m_path[2] == ':') {
    m_path = m_path.SubStr(1);
  }
}

DataURI::DataURI(const char* text) : m_uri(StringRef(text ? text : ""), kURIStripSlashBeforeDrive) {
  if (!m_uri.Authority().IsEmpty()) {
    throw Common::Exception("Authority().empty()", __LINE__, kSourceFile, "kyv::DataURI::DataURI",
                            "%s", "Invalid data URI");
  }
  const StringRef path = m_uri.Path();
  const UInt32 comma = path.Find(',');
  if (comma == StringRef::npos) {
    throw Common::Exception("path.Consume(',')", __LINE__, kSourceFile, "kyv::DataURI::DataURI",
                            "%s", "Invalid data URI");
  }
  m_media = path.SubStr(0, comma);
  m_data = path.SubStr(comma + 1);
  // The suffix has 7 characters: "image/png;base64" leaves the media type "image/png".
  if (m_media.EndsWith(";base64")) {
    m_base64 = true;
    m_media = m_media.SubStr(0, m_media.Size() - 7);
  }
}

// ------------------------------------------------------------ resolution

namespace {

// The flags tell an empty component from an absent one: "a?" has an empty query, and its "?" must
// reappear in the result.
struct Parts {
  bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
  std::string scheme, authority, path, query, fragment;
};

// Splits a reference into its five components (RFC 3986, appendix B).
Parts SplitReference(StringRef text) {
  Parts p;
  UInt32 pos = 0;
  // The colon counts as the end of a scheme only when it comes before any of "/?#" and the text
  // starts with a letter.
  const UInt32 colon = FindAny(text, 0, ":/?#");
  if (colon < text.Size() && text[colon] == ':' && colon > 0 && IsAsciiLetter(text[0])) {
    p.has_scheme = true;
    p.scheme = text.SubStr(0, colon).ToStdString();
    pos = colon + 1;
  }
  if (text.SubStr(pos).StartsWith("//")) {
    const UInt32 end = FindAny(text, pos + 2, "/?#");
    p.has_authority = true;
    // For "//h/p", pos is 0 and end is 3, so the length is 1 and the authority is "h".
    p.authority = text.SubStr(pos + 2, end - pos - 2).ToStdString();
    pos = end;
  }
  const UInt32 path_end = FindAny(text, pos, "?#");
  p.path = text.SubStr(pos, path_end - pos).ToStdString();
  pos = path_end;
  if (pos < text.Size() && text[pos] == '?') {
    const UInt32 end = FindAny(text, pos, "#");
    p.has_query = true;
    p.query = text.SubStr(pos + 1, end - pos - 1).ToStdString();
    pos = end;
  }
  if (pos < text.Size() && text[pos] == '#') {
    p.has_fragment = true;
    p.fragment = text.SubStr(pos + 1).ToStdString();
  }
  return p;
}

// Replaces what follows the last slash of the base path: "/a/b" with "c" gives "/a/c". A base with
// an authority but no path gets a slash, so that "c" does not run into the host.
std::string Merge(const Parts& base, const std::string& ref_path) {
  if (base.has_authority && base.path.empty()) return "/" + ref_path;
  const size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return ref_path;
  return base.path.substr(0, slash + 1) + ref_path;
}

}  // namespace

// Moves segments from the front of `in` to `out`, and a ".." takes the last one back. For
// "/a/b/../c", out grows to "/a/b", shrinks to "/a" and ends as "/a/c".
std::string RemoveDotSegments(StringRef path) {
  std::string in = path.ToStdString();
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      // Leaves the second slash as the start of the next segment: "/./b" becomes "/b".
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      const size_t last = out.rfind('/');
      // Removes the last segment together with its slash. When `out` is empty nothing happens, so
      // extra ".." segments cannot climb above the root.
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // A leading slash belongs to the segment, so the search starts behind it; otherwise next
      // would be 0 and the loop would not advance.
      const size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

// Takes each component from the reference as far as it has one and the rest from the base, then
// joins them. The first component present in the reference decides: after its scheme or authority,
// the base's path and query no longer count.
std::string ResolveURIReference(StringRef base_text, StringRef reference) {
  const Parts base = SplitReference(base_text);
  const Parts ref = SplitReference(reference);
  Parts t;
  if (ref.has_scheme) {
    t = ref;
    t.path = RemoveDotSegments(ref.path);
  } else {
    if (ref.has_authority) {
      t.has_authority = true;
      t.authority = ref.authority;
      t.path = RemoveDotSegments(ref.path);
      t.has_query = ref.has_query;
      t.query = ref.query;
    } else {
      // An empty path refers to the base document itself, so the base path is kept as it stands,
      // and its query too unless the reference has one.
      if (ref.path.empty()) {
        t.path = base.path;
        t.has_query = ref.has_query || base.has_query;
        t.query = ref.has_query ? ref.query : base.query;
      } else {
        t.path = ref.path[0] == '/' ? RemoveDotSegments(ref.path)
                                    : RemoveDotSegments(Merge(base, ref.path));
        t.has_query = ref.has_query;
        t.query = ref.query;
      }
      t.has_authority = base.has_authority;
      t.authority = base.authority;
    }
    t.has_scheme = base.has_scheme;
    t.scheme = base.scheme;
  }
  t.has_fragment = ref.has_fragment;
  t.fragment = ref.fragment;

  std::string out;
  if (t.has_scheme) out += t.scheme + ":";
  if (t.has_authority) out += "//" + t.authority;
  out += t.path;
  if (t.has_query) out += "?" + t.query;
  if (t.has_fragment) out += "#" + t.fragment;
  return out;
}

}  // namespace kyv
