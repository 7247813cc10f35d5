#pragma once
#include <memory>
#include <string>

#include "Common/Types.h"

namespace kyv {
class UString;
namespace PDF {
class PDFDoc;
}
}  // namespace kyv

namespace rastavo {

// One opened PDF document, as far as the front end uses it. The document
// layer stands behind it; tests put documents of their own in its place.
class Document {
public:
  virtual ~Document();

  // Initialises the security handler without a password. True when the
  // document can be read (not encrypted, or opened without a password), false
  // when a password is needed. Throws kyv::Common::Exception for a damaged or
  // unsupported security dictionary.
  virtual bool InitSecurityHandler() = 0;

  // Initialises the standard security handler with `password`. True when the
  // password opens the document or the document is not encrypted; fails as
  // InitSecurityHandler does.
  virtual bool InitStdSecurityHandler(const kyv::UString& password) = 0;

  // The number of pages the document's page tree declares.
  virtual kyv::Int32 GetPageCount() = 0;

  // The document the page loop renders; null for a document that has no
  // pages to draw (the stand-ins of tests).
  virtual kyv::PDF::PDFDoc* GetPDFDoc() { return nullptr; }

  // A second, independent instance of this document read from the same
  // bytes, still locked, for a thread of its own: nothing is shared with this
  // one. Null when no such instance can be had (input that cannot be read
  // twice, the stand-ins of tests). Safe to call from any thread while this
  // document is in use elsewhere.
  virtual std::unique_ptr<Document> Reopen() const { return nullptr; }
  // Whether Reopen may give an instance, without making one.
  virtual bool CanReopen() const { return false; }
};

// The library-wide settings the run set-up has made, as recorded by
// DocumentAccess until the colour and font layers take them over.
struct LibrarySettings {
  // 0 and 1 colour management on, 2 off.
  kyv::Int32 color_management = 0;
  // UTF-8 paths of the default device profiles; empty while unset.
  std::string rgb_profile;
  std::string cmyk_profile;
  // The font-substitution configuration loaded last; empty when none.
  std::string config_file;
};

// Every call the front end makes into the document, colour and font layers
// goes through here, so that one implementation file joins the front end to
// the library.
class DocumentAccess {
public:
  // Opens the PDF file at `path` (UTF-8) ready for the per-document step.
  // Throws kyv::Common::Exception when the file cannot be opened or is not a
  // readable PDF document.
  static std::unique_ptr<Document> Open(const std::string& path);

  // Switches colour management for the whole process: 0 and 1 on, 2 off;
  // other values are ignored.
  static void SetColorManagement(kyv::Int32 mode);

  // Make the ICC profile at `path` the default device RGB or CMYK profile.
  // Throw kyv::Common::Exception with "Unable to open file" when the file
  // cannot be read and "Bad profile" when it is not a usable profile of that
  // colour space. Do nothing while colour management is off.
  static void SetDefaultDeviceRGBProfile(const kyv::UString& path);
  static void SetDefaultDeviceCMYKProfile(const kyv::UString& path);

  // Loads the font-substitution configuration at `path` (UTF-8). Throws
  // kyv::Common::Exception when no file exists there or it cannot be read.
  static void LoadConfigFile(const char* path);

  static LibrarySettings GetSettings();
  // Back to the settings of a freshly initialised library.
  static void ResetSettings();
};

}  // namespace rastavo
