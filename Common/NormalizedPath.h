#pragma once
#include <utility>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

class UString;

namespace Common {

using PathText = StackBackedString<128, char>;

// A UTF-8 path in one normal form: forward slashes, no repeated separators,
// "." and ".." segments resolved. Joining and renaming append text as given.
class NormalizedPath {
public:
  NormalizedPath() = default;
  NormalizedPath(const char* bytes, UInt32 count);

  static NormalizedPath FromUString(const UString& text);
  static NormalizedPath FromStringRef(StringRef text);
  static NormalizedPath FromUtf16(const Unicode* units, UInt32 count);
  static NormalizedPath FromInlineString(const PathText& text);
  static NormalizedPath Joined(StringRef base, StringRef part);

  void Append(StringRef part);
  StringRef Renormalize();
  void ReplaceFileName(StringRef name);
  void RemoveFileName() { ReplaceFileName(StringRef()); }
  void ReplaceExtension(StringRef extension);
  void Clear() { m_text.ClearKeepingStorage(); }

  StringRef GetExtension() const;
  StringRef GetStem() const;
  StringRef GetParentPath() const;

  StringRef ToStringRef() const { return m_text.ToStringRef(); }
  operator StringRef() const { return m_text.ToStringRef(); }
  const char* CStr() const { return m_text.CStr(); }
  UInt32 Size() const { return m_text.Size(); }
  bool IsEmpty() const { return m_text.IsEmpty(); }

private:
  void AssignNormalized(StringRef text);
  void ResolveDotSegments();

  PathText m_text;
};

// Text functions over any path; the results are views into the same bytes.
std::pair<StringRef, StringRef> SplitExtension(StringRef path);
std::pair<StringRef, StringRef> SplitParentAndFileName(StringRef path);
StringRef GetExtension(StringRef path);
StringRef GetExtensionWithoutDot(StringRef path);
StringRef RemoveExtension(StringRef path);
StringRef GetFileName(StringRef path);
StringRef GetStem(StringRef path);
StringRef GetParentPath(StringRef path);
PathText ToForwardSlashes(StringRef path);

}  // namespace Common
}  // namespace kyv
