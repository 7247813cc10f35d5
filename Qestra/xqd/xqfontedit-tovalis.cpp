// The engine's font providers: one ordered, process-wide list asked for a
// face when edited text needs a font the document lacks. Windows fonts are
// not available here: the installed fonts come through fontconfig instead,
// after the text-editing web-font provider and whatever a caller adds.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/SystemFontProvider.h"
#include "FontSupport/WebFontProvider.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqfontproviders.h"

namespace kyv::Qestra {
namespace {

XQFontProviderState& State() { return xqFontProviderState(); }

bool IsSystemProvider(StringRef name) {
  return name == StringRef("EmbeddedFontProvider") || name == StringRef("WinFontProvider") ||
         name == StringRef("FontConfigFontProvider");
}

// A web-font server the engine was given by URL is one the owner means to
// download from: the process's downloads go on.
void AllowDownloadsFrom(const char* url) {
  const std::string u = url ? url : "";
  if (u.rfind("https:", 0) == 0 || u.rfind("http:", 0) == 0) FontSupport::WebFontProvider::EnableDownloads();
}

// The list is made on its first use, which documents on several threads
// may reach at once; each use after it only reads it.
void SetUpOnce() {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> hold(mutex);
  if (!State().set_up) xqFontProvidersInit(false);
}

}  // namespace

void xqFontProvidersInit(bool reset) {
  XQFontProviderState& p = State();
  if (p.set_up && !reset) return;
  p.list.clear();
  p.set_up = true;
  auto web = std::make_shared<FontSupport::TextEditWebFontProvider>(StringRef(xqGetWebFontURL()));
  AllowDownloadsFrom(xqGetWebFontURL());
  xqFontProvidersAdd(web);
  // Without the installed fonts a character the document's fonts lack
  // finds no face at all (the web provider answers nothing without a URL).
  // Last in the list: providers added later are asked before it.
  p.list.push_back(std::make_shared<FontSupport::SystemFontProvider>());
}

const std::vector<std::shared_ptr<FontSupport::iFontProvider>>& xqFontProvidersList() { return State().list; }

void xqFontProvidersAdd(std::shared_ptr<FontSupport::iFontProvider> provider) {
  if (!provider) return;
  auto& list = State().list;
  size_t position = list.empty() ? 0 : 1;
  bool system = false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsSystemProvider(list[i]->GetName())) {
      position = i + 1;
      system = true;
    }
  }
  if (!system && list.size() < position) position = list.size();
  list.insert(list.begin() + std::ptrdiff_t(position), std::move(provider));
}

std::shared_ptr<FT::FreeTypeFace> xqFontProvidersFindFace(const FontSupport::FontDescription& description,
                                                          uint32_t size, uint32_t resolution) {
  SetUpOnce();
  for (const auto& provider : State().list) {
    if (auto face = provider->GetFace(description, size, resolution)) return face;
  }
  return nullptr;
}

FontSupport::iFontProvider* xqFontProvidersWebProvider() {
  for (const auto& provider : State().list) {
    if (provider->GetName() == StringRef("TextEditWebFontProvider")) return provider.get();
  }
  return nullptr;
}

void xqFontProvidersSetWebURL(const char* url) {
  SetUpOnce();
  auto* web = dynamic_cast<FontSupport::WebFontProvider*>(xqFontProvidersWebProvider());
  if (web) web->SetRootURL(StringRef(url ? url : ""));
  AllowDownloadsFrom(url);
}

std::vector<XQWebFontFamily> xqWebFontFamilies(const char* url) {
  std::vector<XQWebFontFamily> table;
  if (url) xqFontProvidersSetWebURL(url);
  auto* web = dynamic_cast<FontSupport::TextEditWebFontProvider*>(xqFontProvidersWebProvider());
  if (!web) return table;
  FontSupport::FontDescription probe("NotoSans", 8);
  probe.AddText("a");
  web->GetFace(probe, 12, 72);
  std::vector<std::string> listing;
  web->ListFamilies(listing);
  for (size_t i = 0; i < listing.size(); ++i) {
    // The listing goes to the report sink: standard output may carry a
    // program's own data.
    const std::string line = "Font [" + std::to_string(i) + "]: " + listing[i];
    Common::ReportToSink(0, line.c_str());
  }
  for (size_t i = 0; i < listing.size();) {
    XQWebFontFamily family;
    family.name = listing[i++];
    while (i < listing.size() && listing[i] != "EndFamily") family.styles.push_back(listing[i++]);
    if (i < listing.size()) ++i;
    table.push_back(std::move(family));
  }
  return table;
}

}  // namespace kyv::Qestra
