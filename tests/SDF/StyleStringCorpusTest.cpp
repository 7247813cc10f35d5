// The default-style strings (/DS) of the free-text annotations in the corpus:
// each one parses with a colour and a font size.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/CSSColor.h"
#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/StyleDeclarations.h"
#include "Common/UString.h"
#include "SDF/DocImpl.h"
#include "SDF/DocSecurity.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace SDF {
namespace {

// The /DS strings of every free-text annotation among the file's objects.
std::vector<std::string> FreeTextStyles(const testing::CorpusFile& file) {
  // Binary mode keeps line endings unchanged; translating them would shift the byte offsets that
  // the cross-reference table relies on.
  std::ifstream in(file.Path(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> styles;
  // Only files that mention free text are opened: most of the corpus has none.
  if (bytes.find("/FreeText") == std::string::npos && bytes.find("/ObjStm") == std::string::npos) {
    // /ObjStm counts as a reason to open the file because annotations inside object streams are
    // usually compressed, so their /FreeText would not show in the raw bytes.
    return styles;
  }
  try {
    RefPtr<SDFDoc> doc = new SDFDoc(bytes.data(), UInt32(bytes.size()));
    DocImpl& impl = *doc->GetImpl();
    bool initialised = false;
    if (!file.KnownPassword().empty()) {
      // A password from the manifest is used when there is one. If the security handler cannot be
      // set up, by this way or the one below, the file adds no styles and no failure.
      if (!DocSecurity::InitStdSecurityHandler(impl, initialised,
                                               UString(StringRef(file.KnownPassword())))) {
        return styles;
      }
    } else if (!DocSecurity::InitSecurityHandler(impl, initialised, nullptr, true)) {
      return styles;
    }
    // Object 0 is the head of the free list in a PDF, so the scan starts at 1. The inner try lets
    // it go on after an object that throws.
    for (UInt32 num = 1; num < doc->XRefSize(); ++num) {
      try {
        Obj* value = doc->GetObj(num)->GetRefObj();
        if (value == nullptr || !value->IsDict()) continue;
        Obj* subtype = value->FindObj("Subtype");
        Obj* ds = value->FindObj("DS");
        if (subtype == nullptr || !subtype->IsName() || StringRef(subtype->GetName()) != "FreeText" ||
            ds == nullptr || !ds->IsString()) {
          continue;
        }
        styles.push_back(ds->GetAsPDFText());
      } catch (const Common::Exception&) {
        // a damaged object: the others still count
      }
    }
  } catch (const Common::Exception&) {
  }
  // Styles gathered before an exception are still returned; a document that fails to open gives an
  // empty list.
  return styles;
}

TEST(StyleStringCorpus, FreeTextStylesParseWithColourAndSize) {
  const std::vector<testing::CorpusFile> files = testing::ReadCorpusManifest();
  // Without a corpus the test is skipped, since the check for at least one parsed style could not
  // pass.
  if (files.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  int parsed = 0;
  std::vector<std::string> failures;
  for (const testing::CorpusFile& file : files) {
    const std::vector<std::string> styles = FreeTextStyles(file);
    if (!styles.empty()) std::cout << "  " << file.file << ": " << styles.size() << "\n";
    for (const std::string& style : styles) {
      const Common::StyleDeclarations declarations(style);
      const std::string* size = declarations.Find("font-size");
      const bool has_color = declarations.GetColor().valid;
      // A missing font-size and one that does not parse to more than zero points both count as no
      // size.
      const bool has_size = size != nullptr && Common::ParsePointSize(*size) > 0;
      if (has_color && has_size) {
        ++parsed;
      } else {
        // Failures are collected with their file and text, so one run lists all of them instead of
        // ending at the first.
        failures.push_back(file.file + ": " + style);
      }
    }
  }
  std::cout << parsed << " free-text style strings parsed with colour and size\n";
  for (const std::string& failure : failures) std::cout << "  not read: " << failure << "\n";
  // If no styles were found, the failure list would be empty as well; this check keeps such a run
  // from passing.
  EXPECT_GT(parsed, 0);
  EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
