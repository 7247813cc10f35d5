#include "Filters/URIDataProvider.h"

#include <boost/filesystem.hpp>

#include <cstring>
#include <vector>

#include "Common/Base64.h"
#include "Common/Exception.h"
#include "Common/HttpClient.h"
#include "Common/RefCountedBuffer.h"
#include "Common/URIUtil.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/StdFile.h"

namespace kyv {

namespace {

constexpr char kSourceFile[] = "Common/URIUtil";
constexpr char kFunction[] = "kyv::URIDataProvider::GetDataForPath";

std::unique_ptr<Filters::Filter> MemoryStream(const void* data, size_t size) {
  if (size > 0xFFFFF000u) {
    throw Common::Exception("size <= 0xFFFFF000", __LINE__, kSourceFile, kFunction, "%s",
                            "URI data is too large");
  }
  RefPtr<RefCountedLargeBuffer> buffer = RefCountedLargeBuffer::Create(static_cast<UInt32>(size));
  if (size != 0) std::memcpy(buffer->GetData(), data, size);
  if (size == 0) return std::make_unique<Filters::ExtBufInputFilter>(nullptr, 0);
  return std::make_unique<Filters::ExtSharedBufInputFilter>(RefPtr<RefCountedByteBlock>(buffer.Get()),
                                                            static_cast<UInt32>(size));
}

bool IsInside(const boost::filesystem::path& path, const boost::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

URIDataProvider::URIDataProvider(std::string allowed_folder) {
  boost::system::error_code ec;
  const boost::filesystem::path canonical = boost::filesystem::canonical(allowed_folder, ec);
  if (ec) {
    throw Common::Exception("canonical(allowed_folder)", __LINE__, kSourceFile,
                            "kyv::URIDataProvider::URIDataProvider",
                            "Allowed folder does not exist: '%s'.", allowed_folder.c_str());
  }
  m_allowed_folder = canonical.string();
}

URIDataProvider& URIDataProvider::Default() {
  static URIDataProvider provider;
  return provider;
}

std::unique_ptr<Filters::Filter> URIDataProvider::GetDataForPath(const char* text) {
  const URI uri(StringRef(text ? text : ""), kURIStripSlashBeforeDrive);
  if (uri.Scheme().IsEmpty()) {
    throw Common::Exception("!uri.Scheme().empty()", __LINE__, kSourceFile, kFunction, "%s",
                            "URI is missing a scheme.");
  }
  switch (uri.Kind()) {
    case URISchemeKind::kFile: {
      if (!uri.Authority().IsEmpty() && uri.Authority() != StringRef("localhost")) {
        throw Common::Exception("uri.Authority().empty() || uri.Authority() == \"localhost\"",
                                __LINE__, kSourceFile, kFunction,
                                "File URI must use localhost or empty hostname: '%s'.",
                                uri.Text().ToStdString().c_str());
      }
      std::string path = uri.Path().ToStdString();
      // A decoded %00 would cut the path short at the file system.
      if (path.find('\0') != std::string::npos) {
        throw Common::Exception("path has no NUL", __LINE__, kSourceFile, kFunction,
                                "File URI path is not valid: '%s'.", uri.Text().ToStdString().c_str());
      }
      if (!m_allowed_folder.empty()) {
        boost::system::error_code ec;
        const boost::filesystem::path resolved = boost::filesystem::weakly_canonical(path, ec);
        if (ec || !IsInside(resolved, boost::filesystem::path(m_allowed_folder))) {
          throw Common::Exception("path inside the allowed folder", __LINE__, kSourceFile, kFunction,
                                  "File URI is outside the allowed folder: '%s'.",
                                  uri.Text().ToStdString().c_str());
        }
        path = resolved.string();
      }
      return std::make_unique<Filters::StdFile>(path.c_str(), 0, 65536);
    }
    case URISchemeKind::kData: {
      const DataURI data(text);
      if (data.IsBase64()) {
        const std::string bytes = Base64Decode(data.Data().ToStdString());
        return MemoryStream(bytes.data(), bytes.size());
      }
      return MemoryStream(data.Data().Data(), data.Data().Size());
    }
    case URISchemeKind::kHttp:
    case URISchemeKind::kHttps:
    case URISchemeKind::kBlob: {
      std::vector<UInt8> bytes;
      DownloadToBuffer(uri.Text().ToStdString().c_str(), bytes);
      return MemoryStream(bytes.data(), bytes.size());
    }
    case URISchemeKind::kUnknown:
      break;
  }
  throw Common::Exception("false", __LINE__, kSourceFile, kFunction, "Unrecognized URI scheme: '%s'.",
                          uri.Scheme().ToStdString().c_str());
}

}  // namespace kyv
