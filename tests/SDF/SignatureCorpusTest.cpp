// Every corpus file that opens gets a signature field and is signed in an
// incremental save; the signature must verify in our own check, in
// `openssl cms -verify` and in pdfsig, and the signed file must re-open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SignatureManager.h"
#include "SDF/StdSignatureHandler.h"
#include "SignatureTestSupport.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace SDF {
namespace {

using namespace savetest;
using namespace sigtest;

// Adds an invisible signature field on page 1 whose value is a new
// signature dictionary; returns the dictionary, or null when the document
// has no usable first page or catalog.
Obj* AddSignatureField(SDFDoc& doc) {
  Obj* page = nullptr;
  Int32 number = 1;
  if (!doc.GetImpl()->GetPageObj(page, number) || !page || !page->IsDict()) return nullptr;
  Obj* catalog = doc.GetTrailer() ? doc.GetTrailer()->FindObj("Root") : nullptr;
  if (!catalog || !catalog->IsDict()) return nullptr;
  Obj* sig = doc.CreateIndirectDict();
  sig->PutName("Type", "Sig");
  sig->PutName("Filter", "Adobe.PPKLite");
  sig->PutName("SubFilter", "adbe.pkcs7.detached");
  Obj* widget = doc.CreateIndirectDict();
  widget->PutName("Type", "Annot");
  widget->PutName("Subtype", "Widget");
  widget->PutName("FT", "Sig");
  widget->PutString("T", "KyvCorpusSignature");
  widget->PutRect("Rect", 0, 0, 0, 0);
  widget->PutNumber("F", 132);
  widget->Put("P", page->GetIndirect() ? static_cast<Obj*>(page->GetIndirect()) : page);
  widget->Put("V", sig);
  Obj* annots = page->FindObj("Annots");
  if (!annots || !annots->IsArray()) annots = page->PutArray("Annots");
  annots->PushBack(widget);
  Obj* form = catalog->FindObj("AcroForm");
  if (!form || !form->IsDict()) {
    form = doc.CreateIndirectDict();
    catalog->Put("AcroForm", form);
  }
  Obj* fields = form->FindObj("Fields");
  if (!fields || !fields->IsArray()) fields = form->PutArray("Fields");
  fields->PushBack(widget);
  return sig;
}

// pdfsig's report, with the file's user password when it has one.
std::string PdfsigReportWith(const std::string& bytes, const std::string& password) {
  static int counter = 0;
  const std::string path = TempPath("sigcorpus-" + std::to_string(counter++) + ".pdf");
  WriteFile(path, bytes);
  std::string cmd = "pdfsig";
  if (!password.empty()) cmd += " -upw '" + password + "'";
  cmd += " '" + path + "' >'" + path + ".txt' 2>&1";
  (void)std::system(cmd.c_str());
  const std::string report = ReadFile(path + ".txt");
  std::remove(path.c_str());
  std::remove((path + ".txt").c_str());
  return report;
}

// pdfsig's verdict on the last signature of its report.
bool LastSignatureValid(const std::string& report) {
  const size_t last = report.rfind("Signature #");
  return last != std::string::npos && report.find("Signature is Valid", last) != std::string::npos;
}

constexpr int kFileGroups = 4;

class SignatureCorpusTest : public ::testing::TestWithParam<int> {};

TEST_P(SignatureCorpusTest, EveryOpenedFileSignsIncrementally) {
  const std::vector<testing::CorpusFile> all = testing::ReadCorpusManifest();
  if (all.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  const std::vector<testing::CorpusFile> files = testing::CorpusGroup(all, GetParam(), kFileGroups);
  const bool openssl = HaveOpensslTool();
  const bool pdfsig = HavePdfsig();
  TestIdentity id;
  int signed_count = 0;
  int repaired = 0;
  std::vector<std::string> failures;
  for (const testing::CorpusFile& file : files) {
    if (file.Has("slow")) continue;
    const std::string input = ReadFile(file.Path());
    // Offsets of a signed file are 32-bit.
    if (input.size() >= 0xFFFFFFF0u) continue;
    const std::string password = file.KnownPassword();
    RefPtr<SDFDoc> doc = OpenReadable(input, password);
    if (!doc) continue;
    const std::string where = file.file + ": ";
    // A file rebuilt by the repair scan cannot take an increment.
    if (doc->HasRepairedXRef()) {
      ++repaired;
      continue;
    }
    std::string out;
    try {
      Obj* sig = AddSignatureField(*doc);
      if (!sig) continue;
      SignatureManager& manager = doc->GetImpl()->GetSignatureManager();
      const SignatureHandlerId handler = manager.AddSignatureHandler(
          std::make_unique<StdSignatureHandler>(id.KeyRef(), id.CertRef(), nullptr));
      manager.SetPendingSignature(handler, sig, nullptr);
      out = SaveToString(*doc, SDFDoc::e_incremental);
    } catch (const Common::Exception& e) {
      failures.push_back(where + "signing failed: " + e.GetMessage());
      continue;
    }
    ++signed_count;
    if (out.compare(0, input.size(), input) != 0) failures.push_back(where + "the original bytes changed");
    const SignedParts parts = Split(out);
    if (!parts.ok) {
      failures.push_back(where + "no well-formed /ByteRange");
      continue;
    }
    if (!VerifySigned(parts)) failures.push_back(where + "our own check refuses the signature");
    if (openssl && OpensslCmsVerify(parts) != 0) failures.push_back(where + "openssl cms -verify refuses it");
    if (pdfsig) {
      const std::string report = PdfsigReportWith(out, password);
      if (!LastSignatureValid(report)) {
        if (std::getenv("KYV_SIG_TRACE")) std::printf("%s\n%s\n", file.file.c_str(), report.c_str());
        failures.push_back(where + "pdfsig refuses it");
      }
    }
    if (!OpenReadable(out, password)) failures.push_back(where + "the signed file does not re-open");
  }
  std::printf("signed %d files (%d repaired ones cannot take an increment); %zu failures\n",
              signed_count, repaired, failures.size());
  for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
  EXPECT_TRUE(failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Groups, SignatureCorpusTest,
                         ::testing::ValuesIn(testing::CorpusGroupNumbers(kFileGroups)));

}  // namespace
}  // namespace SDF
}  // namespace kyv
