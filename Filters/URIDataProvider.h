#pragma once
#include <memory>
#include <string>

#include "Filters/iDataProvider.h"

namespace kyv {

// Turns a URI into a readable stream: "file" opens the local file, "data"
// carries its bytes inline, "http", "https" and "blob" are downloaded (a
// failed download gives an empty stream). Other schemes, a missing scheme
// and a "file" URI naming another host throw.
//
// A provider built with an allowed folder serves only files inside it: the
// path is resolved (".." and symbolic links included) before it is compared,
// so a URI taken from a document cannot reach the rest of the disk.
class URIDataProvider : public Filters::iDataProvider {
public:
  URIDataProvider() = default;
  explicit URIDataProvider(std::string allowed_folder);

  std::unique_ptr<Filters::Filter> GetDataForPath(const char* uri) override;

  // The process-wide provider without a folder restriction.
  static URIDataProvider& Default();

private:
  std::string m_allowed_folder;  // canonical; empty: no restriction
};

}  // namespace kyv
