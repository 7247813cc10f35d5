#pragma once
#include <deque>
#include <string>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

enum class URISchemeKind : UInt8 { kUnknown = 0, kFile = 1, kHttp = 2, kHttps = 3, kData = 4, kBlob = 5 };

// Parse flags, combined as a bit set.
enum URIParseFlags : UInt32 {
  // file: "/C:/dir/x" loses its leading "/".
  kURIStripSlashBeforeDrive = 1,
  // file: everything after "//" is the path; no authority is taken.
  kURIFileWithoutAuthority = 2,
  // A one-letter scheme is a drive letter: the whole text is a path.
  kURIDriveLetterIsNotScheme = 4,
};

// A parsed URI: scheme, authority and path (percent-decoded when the text
// had a "%"); query and fragment are not kept. It owns a copy of the text,
// so its views stay valid while it lives and it cannot be copied.
class URI {
public:
  explicit URI(StringRef text, UInt32 flags = 0);
  URI(const URI&) = delete;
  URI& operator=(const URI&) = delete;

  StringRef Text() const { return m_text.ToStringRef(); }
  StringRef Scheme() const { return m_scheme; }
  URISchemeKind Kind() const { return m_kind; }
  StringRef Authority() const { return m_authority; }
  StringRef Path() const { return m_path; }

  // The kind of a scheme name, matched without regard to case.
  static URISchemeKind KindOfScheme(StringRef scheme);

private:
  StackBackedString<128> m_text;
  StringRef m_scheme;
  URISchemeKind m_kind = URISchemeKind::kUnknown;
  StringRef m_authority;
  StringRef m_path;
  std::deque<std::string> m_decoded;  // owns every decoded copy; stable addresses
};

// The parts of a "data" URI: media part, base64 flag and the data text.
// Throws "Invalid data URI" when there is an authority or no ",".
class DataURI {
public:
  explicit DataURI(const char* text);
  DataURI(const DataURI&) = delete;
  DataURI& operator=(const DataURI&) = delete;

  StringRef MediaPart() const { return m_media; }
  bool IsBase64() const { return m_base64; }
  StringRef Data() const { return m_data; }

private:
  URI m_uri;
  StringRef m_media;
  bool m_base64 = false;
  StringRef m_data;
};

// Resolves a reference against an absolute base URI (the strict algorithm of
// RFC 3986, section 5.2, with dot-segment removal). Query and fragment of the
// reference are kept.
std::string ResolveURIReference(StringRef base, StringRef reference);

// Removes "." and ".." segments from a path; ".." never climbs above the
// first segment.
std::string RemoveDotSegments(StringRef path);

}  // namespace kyv
