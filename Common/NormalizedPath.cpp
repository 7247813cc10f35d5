/*
 * Normalizes UTF-8 paths and cuts or extends them as text. The constructor and Renormalize run two
 * passes in a fixed order: AssignNormalized unifies the separators, then ResolveDotSegments splits
 * on '/' alone and so depends on the first. Append, Joined and the Replace methods skip both
 * passes, so Renormalize has to follow when the added text may hold backslashes or dot segments.
 * The splitting functions return views that last no longer than the path's bytes, or static text
 * for "." and "./".
 */
#include "Common/NormalizedPath.h"

#include <string>
#include <vector>

#include "Common/UString.h"
#include "Common/UnicodeUtils.h"

namespace kyv {
namespace Common {

namespace {
const StringRef kCurrentFolder("./");
const StringRef kDot(".");

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

NormalizedPath::NormalizedPath(const char* bytes, UInt32 count) {
  AssignNormalized(StringRef(bytes, count));
  ResolveDotSegments();
}

NormalizedPath NormalizedPath::FromUString(const UString& text) {
  std::string utf8 = text.ConvertToUtf8();
  return NormalizedPath(utf8.data(), static_cast<UInt32>(utf8.size()));
}

NormalizedPath NormalizedPath::FromStringRef(StringRef text) {
  // The constructor would turn empty text into "./"; returning here keeps an empty path empty.
  if (text.IsEmpty()) return NormalizedPath();
  return NormalizedPath(text.Data(), text.Size());
}

NormalizedPath NormalizedPath::FromUtf16(const Unicode* units, UInt32 count) {
  if (count == 0) return NormalizedPath();
  std::string utf8 = UString(units, static_cast<Int32>(count)).ConvertToUtf8();
  return NormalizedPath(utf8.data(), static_cast<UInt32>(utf8.size()));
}

NormalizedPath NormalizedPath::FromInlineString(const PathText& text) {
  return FromStringRef(text.ToStringRef());
}

NormalizedPath NormalizedPath::Joined(StringRef base, StringRef part) {
  NormalizedPath result;
  result.m_text = base;
  result.Append(part);
  return result;
}

void NormalizedPath::AssignNormalized(StringRef text) {
  if (text.IsEmpty() || text == kDot) {
    m_text = kCurrentFolder;
    return;
  }
  std::string out;
  out.reserve(text.Size());
  for (UInt32 i = 0; i < text.Size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      out += '/';  // a backslash is always written, so two give two slashes
    } else if (c == '/' && i >= 2 && !out.empty() && out.back() == '/') {
      continue;  // the first two bytes may both be slashes: a network path
    } else {
      out += c;
    }
  }
  // "a/." becomes "a/". Left in place, the dot would be dropped as a segment by the next pass
  // together with its slash, giving "a".
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "/.") == 0) out.pop_back();
  m_text = StringRef(out);
}

void NormalizedPath::ResolveDotSegments() {
  StringRef text = m_text.ToStringRef();
  const bool rooted = text.StartsWith('/');
  // Only one slash is taken off. For "//host/x" the second one leaves an empty first segment,
  // which puts it back when the parts are joined.
  if (rooted) text = text.SubStr(1);

  // Split into segments; the empty last segment stands for a trailing '/'.
  std::vector<StringRef> segments;
  UInt32 start = 0;
  // The loop runs one step past the end to store the final segment: "a/b/" gives "a", "b" and an
  // empty one.
  for (UInt32 i = 0; i <= text.Size(); ++i) {
    if (i == text.Size() || text[i] == '/') {
      segments.push_back(text.SubStr(static_cast<Int32>(start), i - start));
      start = i + 1;
    }
  }

  // Only a segment that follows a '/' is examined, so a leading "./" or "../" stays.
  std::vector<StringRef> kept;
  for (size_t i = 0; i < segments.size(); ++i) {
    StringRef seg = segments[i];
    if (i > 0 && seg == kDot) continue;
    // A ".." with nothing left to cancel is kept, and another ".." does not cancel it: "a/../../b"
    // becomes "../b".
    if (i > 0 && seg == StringRef("..") && !kept.empty() && kept.back() != StringRef("..")) {
      kept.pop_back();
      continue;
    }
    kept.push_back(seg);
  }
  // A trailing separator goes with a removed last segment: "a/../" is empty.
  if (kept.size() == 1 && kept[0].IsEmpty() && segments.size() > 1) kept.clear();

  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out.append(kept[i].Data(), kept[i].Size());
  }
  // The segments are views into m_text, so it is overwritten only once `out` is complete.
  m_text = StringRef(out);
}

void NormalizedPath::Append(StringRef part) {
  if (part.IsEmpty()) return;
  // An empty path takes the part whole, leading slash included.
  if (m_text.IsEmpty()) {
    m_text = part;
    return;
  }
  // Separators on both sides of the seam give way to a single slash: "a//" and "/b" make "a/b", so
  // a rooted part lands below the base.
  UInt32 keep = m_text.Size();
  while (keep > 0 && IsSeparator(m_text.Data()[keep - 1])) --keep;
  m_text.Resize(keep);
  UInt32 skip = 0;
  while (skip < part.Size() && IsSeparator(part[skip])) ++skip;
  m_text.Append(StringRef("/"));
  m_text.Append(part.SubStr(static_cast<Int32>(skip)));
}

StringRef NormalizedPath::Renormalize() {
  std::string copy = m_text.ToStdString();
  AssignNormalized(StringRef(copy));
  ResolveDotSegments();
  return m_text.ToStringRef();
}

void NormalizedPath::ReplaceFileName(StringRef name) {
  auto [parent, file] = SplitParentAndFileName(m_text.ToStringRef());
  // Only an empty path has an empty file name here; one ending in '/' reports "." and gets the new
  // name added to the folder.
  if (file.IsEmpty()) return;
  // `parent` may be a view into m_text, hence the copy before the assignment.
  std::string parent_copy = parent.ToStdString();
  m_text = StringRef(parent_copy);
  if (!name.IsEmpty()) {
    Append(name);
  } else if (m_text.Size() > 0 && m_text.Data()[m_text.Size() - 1] == '/') {
    // Without a new name the parent's slash goes as well: "a/b" becomes "a".
    m_text.Resize(m_text.Size() - 1);
  }
}

void NormalizedPath::ReplaceExtension(StringRef extension) {
  // The part before the extension is a prefix of the text, so its size is the new length.
  // "a.tar.gz" with "zip" becomes "a.tar.zip".
  m_text.Resize(SplitExtension(m_text.ToStringRef()).first.Size());
  if (extension.IsEmpty()) return;
  if (!extension.StartsWith('.')) m_text.Append(kDot);
  m_text.Append(extension);
}

StringRef NormalizedPath::GetExtension() const { return Common::GetExtension(ToStringRef()); }
StringRef NormalizedPath::GetStem() const { return Common::GetStem(ToStringRef()); }
StringRef NormalizedPath::GetParentPath() const { return Common::GetParentPath(ToStringRef()); }

std::pair<StringRef, StringRef> SplitExtension(StringRef path) {
  const std::pair<StringRef, StringRef> none{path, StringRef()};
  if (path.IsEmpty() || path.EndsWith('.') || path.EndsWith('/')) return none;
  UInt32 leading_dots = 0;
  while (leading_dots < path.Size() && path[leading_dots] == '.') ++leading_dots;
  const Int32 dot = path.ReverseFind('.');
  // A name such as ".profile" has its last dot among the leading ones and counts as having no
  // extension.
  if (dot < 0 || static_cast<UInt32>(dot) <= leading_dots) return none;
  const Int32 separator = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
  // A dot in a folder name does not count: "v1.2/readme" has no extension. Both separators are
  // checked because the path need not be normalized.
  if (separator >= dot) return none;
  return {path.SubStr(0, static_cast<UInt32>(dot)), path.SubStr(dot)};
}

std::pair<StringRef, StringRef> SplitParentAndFileName(StringRef path) {
  // Only '/' splits here, so a path with backslashes needs ToForwardSlashes first.
  if (path.EndsWith('/')) return {path, kDot};
  const Int32 slash = path.ReverseFind('/');
  if (slash < 0) return {kCurrentFolder, path};
  // The parent keeps its slash, so parent and file name put together give the path back.
  return {path.SubStr(0, static_cast<UInt32>(slash) + 1), path.SubStr(slash + 1)};
}

StringRef GetExtension(StringRef path) { return SplitExtension(path).second; }

StringRef GetExtensionWithoutDot(StringRef path) {
  StringRef ext = GetExtension(path);
  return ext.StartsWith('.') ? ext.SubStr(1) : ext;
}

StringRef RemoveExtension(StringRef path) { return SplitExtension(path).first; }
StringRef GetFileName(StringRef path) { return SplitParentAndFileName(path).second; }
StringRef GetStem(StringRef path) { return SplitExtension(GetFileName(path)).first; }
StringRef GetParentPath(StringRef path) { return SplitParentAndFileName(path).first; }

PathText ToForwardSlashes(StringRef path) {
  PathText result(path);
  char* data = result.Data();
  for (UInt32 i = 0; i < result.Size(); ++i) {
    // Replacing single bytes is enough, since no multi-byte UTF-8 sequence contains a backslash
    // byte.
    if (data[i] == '\\') data[i] = '/';
  }
  return result;
}

}  // namespace Common
}  // namespace kyv
