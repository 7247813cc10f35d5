/*
 * Runs DigitalSignatureField on small forms built in memory: field locks applied by a signing
 * save, clearing of signatures, and a signature made and then verified. Objects are written as
 * strings under fixed numbers and fetched again by those numbers, so the checks read the open
 * document's dictionaries after each call. Signing follows a fixed order: register a handler with
 * the document's SignatureManager, pass its id to SignOnNextSave, then call Save.
 */
#include <gtest/gtest.h>

#include "FormTestKit.h"
#include "PDF/DigitalSignatureField.h"
#include "PDF/Field.h"
#include "SDF/DocImpl.h"
#include "SDF/SignatureManager.h"
#include "SDF/StdSignatureHandler.h"
#include "SDF/SignatureTestSupport.h"

namespace kyv {
namespace PDF {
namespace {

using namespace formtest;

// Text fields a (with kid b, so a.b) and c, and the signature field 7.
std::string LockFile(const std::string& sig_extra = "", const std::string& form_extra = "") {
  // Object 8 has no /FT of its own and inherits /Tx from object 5; its full name a.b joins the /T
  // entries of both.
  return FormFile("5 0 R 6 0 R 7 0 R")
      .Obj(4, "<< /Fields [5 0 R 6 0 R 7 0 R]" + form_extra + " >>")
      .Obj(5, "<< /T (a) /FT /Tx /Kids [8 0 R] >>")
      .Obj(8, "<< /T (b) /Parent 5 0 R /Subtype /Widget /Rect [0 0 1 1] >>")
      .Obj(6, "<< /T (c) /FT /Tx /Subtype /Widget /Rect [0 0 1 1] >>")
      .Obj(7, "<< /T (s) /FT /Sig /Subtype /Widget /Rect [0 0 1 1]" + sig_extra + " >>")
      .Build();
}

// Makes a new Field on each call, so the flag is read from the dictionary as it stands at that
// moment.
bool ReadOnly(PDFDoc& doc, UInt32 num) { return Field(ObjAt(doc, num)).GetFlag(Field::e_read_only); }

// One lock action and the read-only state expected afterwards for a.b, c and the signature field s
// itself.
struct LockCase {
  const char* lock;
  bool a_b, c, s;
};

class FieldLockTest : public testing::TestWithParam<LockCase> {};

TEST_P(FieldLockTest, SigningSaveMakesTheLockedFieldsReadOnly) {
  InstallFieldLockApplier();
  std::unique_ptr<PDFDoc> doc = OpenBytes(LockFile());
  SDF::SDFDoc& sdf = *doc->GetSDFDoc();
  SDF::Indirect* lock = sdf.CreateIndirectDict();
  const std::string text = GetParam().lock;
  if (text == "All") {
    lock->PutName("Action", "All");
  } else {
    // Every action but All gets a list that names a.b alone, so the cases differ just in how they
    // treat that name.
    lock->PutName("Action", text.c_str());
    lock->PutArray("Fields")->PushBackString("a.b");
  }
  SDF::SignatureManager& m = sdf.GetImpl()->GetSignatureManager();
  // The dummy handler is enough here, as the test looks at field flags and not at the signature.
  const SDF::SignatureHandlerId id = m.AddSignatureHandler(std::make_unique<SDF::DummySignatureHandler>(16));
  DigitalSignatureField(Field(ObjAt(*doc, 7))).SignOnNextSave(id, lock);
  const char* out = nullptr;
  UInt32 size = 0;
  sdf.Save(out, size, 0, nullptr, "%PDF-1.7");
  // These checks use the open document and not the saved bytes, so the save has to change the
  // fields in memory too.
  EXPECT_EQ(ReadOnly(*doc, 8), GetParam().a_b);
  EXPECT_EQ(ReadOnly(*doc, 6), GetParam().c);
  EXPECT_EQ(ReadOnly(*doc, 7), GetParam().s);
}

// Include locks the listed a.b alone, while Exclude locks everything but a.b, which takes in s. An
// action with another name locks nothing.
INSTANTIATE_TEST_SUITE_P(Actions, FieldLockTest,
                         testing::Values(LockCase{"All", true, true, true},
                                         LockCase{"Exclude", false, true, true},
                                         LockCase{"Include", true, false, false},
                                         LockCase{"Other", false, false, false}));

TEST(DigitalSignatureFieldTest, ClearingTheOnlySignatureResetsSigFlags) {
  std::unique_ptr<PDFDoc> doc = OpenBytes(
      FormFile("7 0 R")
          .Obj(4, "<< /Fields [7 0 R] /SigFlags 3 >>")
          .Obj(7, "<< /T (s) /FT /Sig /Subtype /Widget /Rect [0 0 1 1] /V 9 0 R /AP << /N 10 0 R >> >>")
          .Obj(9, "<< /Type /Sig /Contents <00> >>")
          .Obj(10, "<< /Length 0 >>\nstream\n\nendstream")
          .Build());
  DigitalSignatureField field{Field(ObjAt(*doc, 7))};
  // Object 9 counts as a signature because it has /Contents.
  ASSERT_TRUE(field.HasCryptographicSignature());
  // With false the appearance stays, as the /AP check shows; the next test passes true and /AP
  // goes.
  field.ClearSignature(false);
  EXPECT_FALSE(field.HasCryptographicSignature());
  EXPECT_NE(ObjAt(*doc, 7)->FindObj("AP"), nullptr);
  // No signed field is left, so both bits of the 3, SignaturesExist (1) and AppendOnly (2), are
  // cleared.
  EXPECT_EQ(ObjAt(*doc, 4)->FindObj("SigFlags")->GetNumber(), 0);
}

TEST(DigitalSignatureFieldTest, ClearingOneOfTwoSignaturesKeepsSigFlagsAndUnsignedIsUntouched) {
  // Fields 6 and 7 share signature dictionary 9, so clearing 6 must leave 7 signed, and SigFlags
  // stays 3.
  std::unique_ptr<PDFDoc> doc = OpenBytes(
      FormFile("6 0 R 7 0 R 8 0 R")
          .Obj(4, "<< /Fields [6 0 R 7 0 R 8 0 R] /SigFlags 3 >>")
          .Obj(6, "<< /T (s1) /FT /Sig /V 9 0 R /AP << >> >>")
          .Obj(7, "<< /T (s2) /FT /Sig /V 9 0 R >>")
          .Obj(8, "<< /T (s3) /FT /Sig /V 11 0 R >>")
          .Obj(9, "<< /Type /Sig /Contents <00> >>")
          .Obj(11, "<< /Type /Sig >>")
          .Build());
  DigitalSignatureField(Field(ObjAt(*doc, 6))).ClearSignature(true);
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("AP"), nullptr);
  EXPECT_EQ(ObjAt(*doc, 4)->FindObj("SigFlags")->GetNumber(), 3);
  // Dictionary 11 has no /Contents, so field 8 counts as unsigned, and ClearSignature leaves its
  // /V in place.
  DigitalSignatureField prepared{Field(ObjAt(*doc, 8))};
  EXPECT_FALSE(prepared.HasCryptographicSignature());
  prepared.ClearSignature(true);
  EXPECT_NE(ObjAt(*doc, 8)->FindObj("V"), nullptr);
}

TEST(DigitalSignatureFieldTest, SignOnNextSaveSignsWithTheStandardHandler) {
  SDF::sigtest::TestIdentity id;
  std::unique_ptr<PDFDoc> doc = OpenBytes(LockFile());
  SDF::SDFDoc& sdf = *doc->GetSDFDoc();
  const SDF::SignatureHandlerId hid = sdf.GetImpl()->GetSignatureManager().AddSignatureHandler(
      std::make_unique<SDF::StdSignatureHandler>(id.KeyRef(), id.CertRef(), nullptr));
  DigitalSignatureField field{Field(ObjAt(*doc, 7))};
  SDF::Obj* sig = field.SignOnNextSave(hid);
  // The field's /V refers to the returned dictionary already before the save.
  EXPECT_EQ(ObjAt(*doc, 7)->FindObj("V")->GetIndirect(), sig->GetIndirect());
  const char* out = nullptr;
  UInt32 size = 0;
  sdf.Save(out, size, SDF::SDFDoc::e_incremental, nullptr, "%PDF-1.7");
  // Built with an explicit length, since PDF bytes may hold zeros that would end a C string early.
  const std::string bytes(out, size);
  const SDF::sigtest::SignedParts parts = SDF::sigtest::Split(bytes);
  ASSERT_TRUE(parts.ok);
  EXPECT_TRUE(SDF::sigtest::VerifySigned(parts));
  EXPECT_TRUE(DigitalSignatureField(Field(ObjAt(*doc, 7))).HasCryptographicSignature());
  // LockFile writes no SigFlags, so the 3 found here was set in the course of signing.
  EXPECT_EQ(ObjAt(*doc, 4)->FindObj("SigFlags")->GetNumber(), 3);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
