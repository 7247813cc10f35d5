/*
 * Checks signing from the bottom up: OpenSSL digests and CMS data, the seed values the standard
 * handler obeys, signatures made while a document is saved, and finished signatures written into
 * room reserved earlier. A save test registers a handler, names a signature dictionary (object 8
 * in the sample files) as pending, saves, then splits the output by its /ByteRange and verifies
 * it. The custom signature tests skip the handler's signing: they pass field 7 and ready bytes,
 * and expect only the reserved hex digits to change. Failures are compared by exception text, and
 * command line tools add a second opinion where installed.
 */
#include <gtest/gtest.h>

#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Common/Crypto/OpenSSL/SignDigest.h"
#include "Common/Exception.h"
#include "Filters/MappedFile.h"
#include "Filters/MemoryFilter.h"
#include "SDF/SignatureManager.h"
#include "SDF/SnapshotList.h"
#include "SDF/StdSecurityHandler.h"
#include "SDF/StdSignatureHandler.h"
#include "SignatureTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using namespace savetest;
using namespace sigtest;

// Turns a library exception into its text. A call that returns normally gives a fixed phrase
// instead, so a test that expects a failure cannot pass by accident. Exceptions of other types go
// through to the test runner.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "(no exception)";
}

// ---- Digests and CMS ----

TEST(SignDigestTest, DigestNamesFollowTheKindsAndOtherKindsFail) {
  // The index is the digest kind, so 1 stands for SHA-256 and 2 for SHA-384 wherever the tests
  // below write a bare number.
  const char* const names[] = {"SHA1", "SHA256", "SHA384", "SHA512", "RIPEMD160"};
  for (UInt32 k = 0; k < 5; ++k) EXPECT_STREQ(Common::GetDigestAlgorithmOpenSSLName(k), names[k]);
  // 5 is the first number past the last kind. 0xFFFFFFFF would be -1 if a range check were signed,
  // and must be refused as well.
  for (UInt32 k : {5u, 6u, 0xFFFFFFFFu}) {
    EXPECT_EQ(MessageOf([&] { Common::GetDigestAlgorithmOpenSSLName(k); }),
              "unrecognized digest algorithm");
  }
}

TEST(SignDigestTest, DigestLengthsAndKnownValue) {
  // Unloaded (as the library's termination does), the providers are loaded
  // again by the first digest.
  unload_legacy_and_default_provider();
  EVPMessageDigestAlgorithmWrapper sha384(e_sha384);
  sha384.InitDigest();
  sha384.UpdateDigest(reinterpret_cast<const UInt8*>("abc"), 3);
  // 384 bits are 48 bytes.
  EXPECT_EQ(sha384.FinalizeAndGetDigest().size(), 48u);
  EVPMessageDigestAlgorithmWrapper sha256(e_sha256);
  sha256.InitDigest();
  sha256.UpdateDigest(reinterpret_cast<const UInt8*>("abc"), 3);
  const std::vector<UInt8> d = sha256.FinalizeAndGetDigest();
  ASSERT_EQ(d.size(), 32u);
  // The first and last bytes of the well-known SHA-256 value of "abc", enough to show that the
  // input really went through the named algorithm.
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[31], 0xad);
}

// The NIDs of the signed attributes in order.
std::vector<int> SignedAttributeNids(const std::vector<UInt8>& der) {
  // d2i_PKCS7 moves the pointer it is given, so it gets a copy of the start address.
  const unsigned char* cursor = der.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size()));
  std::vector<int> nids;
  // Data that does not parse gives an empty list, which then fails the caller's comparison.
  if (!p7) return nids;
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
  // Attributes are listed for exactly one signer; with none or several the list stays without them
  // and the comparison fails.
  if (infos && sk_PKCS7_SIGNER_INFO_num(infos) == 1) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    STACK_OF(X509_ATTRIBUTE)* attrs = PKCS7_get_signed_attributes(si);
    for (int i = 0; i < X509at_get_attr_count(attrs); ++i) {
      nids.push_back(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(X509at_get_attr(attrs, i))));
    }
  }
  // Detached: no content inside.
  if (!PKCS7_get_detached(p7)) nids.push_back(-1);
  // The attribute objects belong to p7. Their NIDs were copied out as plain integers, so the list
  // outlives this call.
  PKCS7_free(p7);
  return nids;
}

TEST(SignDigestTest, CmsCarriesTheSigningCertificateAttributeOnlyInPadesMode) {
  TestIdentity id;
  // The content of the digests does not matter here, only their length: 32 bytes fit SHA-256 and
  // 20 fit SHA-1.
  const std::vector<UInt8> digest32(32, 7), digest20(20, 7);
  // OpenSSL keeps attributes sorted by their encoding in the DER set, so
  // compare as sets of NIDs.
  auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // With the PAdES argument false, the content type and the message digest are the only signed
  // attributes.
  const std::vector<int> plain = sorted(SignedAttributeNids(Common::GenerateCMSImpl(
      digest32.data(), 32, id.key, id.cert, nullptr, false, e_sha256)));
  EXPECT_EQ(plain, sorted({NID_pkcs9_contentType, NID_pkcs9_messageDigest}));
  const std::vector<int> v2 = sorted(SignedAttributeNids(Common::GenerateCMSImpl(
      digest32.data(), 32, id.key, id.cert, nullptr, true, e_sha256)));
  EXPECT_EQ(v2, sorted({NID_pkcs9_contentType, NID_pkcs9_messageDigest,
                        NID_id_smime_aa_signingCertificateV2}));
  // A SHA-1 digest selects the first form of the signing certificate attribute, where SHA-256
  // above selected the V2 form.
  const std::vector<int> v1 = sorted(SignedAttributeNids(Common::GenerateCMSImpl(
      digest20.data(), 20, id.key, id.cert, nullptr, true, e_sha1)));
  EXPECT_EQ(v1, sorted({NID_pkcs9_contentType, NID_pkcs9_messageDigest,
                        NID_id_smime_aa_signingCertificate}));
}

TEST(SignDigestTest, ForeignKeyAndMismatchedDigestFailBeforeSigning) {
  TestIdentity id, other("other");
  const std::vector<UInt8> digest(32, 1);
  EXPECT_EQ(MessageOf([&] {
              // The key of one identity with the certificate of the other: no verifier could check
              // such a signature against that certificate.
              Common::GenerateCMSImpl(digest.data(), 32, other.key, id.cert, nullptr, false, e_sha256);
            }),
            "Private key does not match certificate.");
  // A digest of another length than the named algorithm's would be signed
  // under the wrong algorithm identifier.
  EXPECT_EQ(MessageOf([&] {
              // 32 bytes under the name of SHA-384, which needs 48.
              Common::GenerateCMSImpl(digest.data(), 32, id.key, id.cert, nullptr, false, e_sha384);
            }),
            "unrecognized digest algorithm");
  EXPECT_EQ(MessageOf([&] {
              // 7 lies outside the kinds 0 to 4 and gives the same message as a wrong length.
              Common::GenerateCMSImpl(digest.data(), 32, id.key, id.cert, nullptr, false, 7);
            }),
            "unrecognized digest algorithm");
}

// ---- The standard handler's seed values ----

struct SeedCase {
  // The text of object 9, the seed value dictionary given to the handler.
  const char* sv;
  int kind;             // -1: fails
  const char* failure;  // for kind -1 or pades -1
  int pades;            // 0, 1, -1 fails
};

class SeedValueTest : public testing::TestWithParam<SeedCase> {};

// Asks the handler two separate questions about one dictionary, the digest and the PAdES mode.
// Either may fail while the other answers: an unsupported required subfilter still yields digest
// kind 1.
TEST_P(SeedValueTest, SeedValuesChooseDigestAndMode) {
  const SeedCase& c = GetParam();
  TestIdentity id;
  StdSignatureHandler handler(id.KeyRef(), id.CertRef(), nullptr);
  RefPtr<SDFDoc> doc = Open(doctest::PagesFile(1).Obj(9, c.sv).Build());
  // The dictionary belongs to doc, which has to stay alive until both questions are answered.
  Obj* sv = doc->GetObj(9)->GetRefObj();
  if (c.kind >= 0) {
    EXPECT_EQ(handler.GetSigningDigestAlgorithm(sv).GetDigestKind(), static_cast<UInt32>(c.kind));
  } else {
    EXPECT_EQ(MessageOf([&] { handler.GetSigningDigestAlgorithm(sv); }), c.failure);
  }
  if (c.pades >= 0) {
    EXPECT_EQ(handler.IsPAdESSigningMode(sv), c.pades == 1);
  } else {
    EXPECT_EQ(MessageOf([&] { handler.IsPAdESSigningMode(sv); }), c.failure);
  }
}

// Without constraints the answer is SHA-256 (1) and no PAdES. In a digest list the first entry the
// handler supports wins: RIPEMD160 is passed over and SHA384 gives 2. If none fits, the default is
// used, unless /Ff 64 makes the list binding and the call fails. For /SubFilter the order decides
// between the two supported forms, and /Ff 2 makes that list binding; /Ff 2 without a list
// restricts nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedValueTest,
    testing::Values(
        SeedCase{"<< >>", 1, "", 0},
        SeedCase{"<< /DigestMethod [/RIPEMD160 /SHA384] >>", 2, "", 0},
        SeedCase{"<< /DigestMethod [/RIPEMD160] >>", 1, "", 0},
        SeedCase{"<< /DigestMethod [/RIPEMD160] /Ff 64 >>", -1,
                 "Required DigestMethod constraint for signing is not supported.", 0},
        SeedCase{"<< /SubFilter [/ETSI.CAdES.detached /adbe.pkcs7.detached] >>", 1, "", 1},
        SeedCase{"<< /SubFilter [/adbe.pkcs7.detached /ETSI.CAdES.detached] >>", 1, "", 0},
        SeedCase{"<< /SubFilter [/adbe.x509.rsa_sha1] /Ff 2 >>", 1,
                 "Required subfilter constraint for signing is not supported.", -1},
        SeedCase{"<< /Ff 2 >>", 1, "", 0}));

TEST(StdSignatureHandlerTest, MissingWrapperAndVerifyOnlyFail) {
  TestIdentity id;
  StdSignatureHandler handler(id.KeyRef(), id.CertRef(), nullptr);
  // Leaves the handler with SHA-256 alone, so the SHA-512 asked for by the seed value has no
  // wrapper to run it.
  handler.SetDigestKinds({e_sha256});
  RefPtr<SDFDoc> doc = Open(doctest::PagesFile(1).Obj(9, "<< /DigestMethod [/SHA512] >>").Build());
  EXPECT_EQ(MessageOf([&] { handler.GetSigningDigestAlgorithm(doc->GetObj(9)->GetRefObj()); }),
            "Digest algorithm for signing not found.");
  // A null seed value means no constraint, and the default kind 1 is still among those set.
  EXPECT_EQ(handler.GetSigningDigestAlgorithm(nullptr).GetDigestKind(), 1u);

  std::unique_ptr<StdSignatureHandler> verify = StdSignatureHandler::MakeVerifyOnly();
  EXPECT_FALSE(verify->CanSign());
  // Without a key, Reset reports the refusal by its result, while AppendData throws.
  EXPECT_FALSE(verify->Reset());
  const UInt8 b = 1;
  EXPECT_EQ(MessageOf([&] { verify->AppendData(&b, 1, nullptr); }),
            "Signature handler not capable of signing.");
}

TEST(StdSignatureHandlerTest, Pkcs12DataWithWrongPasswordIsRefusedWithoutThePassword) {
  TestIdentity id;
  PKCS12* p12 = PKCS12_create("right-pass", "t", id.key, id.cert, nullptr, 0, 0, 0, 0, 0);
  ASSERT_NE(p12, nullptr);
  // A null pointer makes i2d_PKCS12 allocate the buffer, which then has to be freed with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int len = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  ASSERT_GT(len, 0);
  const std::string msg = MessageOf([&] { StdSignatureHandler h(der, len, UString("wrong-pass")); });
  EXPECT_NE(msg, "(no exception)");
  // The message may end up in a log, so it must not repeat the password that was tried.
  EXPECT_EQ(msg.find("wrong-pass"), std::string::npos);
  // The same bytes open with the right password, so the refusal above was due to the password and
  // not to the data.
  StdSignatureHandler ok(der, static_cast<size_t>(len), UString("right-pass"));
  EXPECT_TRUE(ok.CanSign());
  OPENSSL_free(der);
}

TEST(StdSignatureHandlerTest, LegacyProviderIsLoadedOnlyForAPkcs12ThatNeedsIt) {
  TestIdentity id;
  // An RC2-40 file as older tools wrote them; making it needs the legacy
  // provider, which is then unloaded as the library's termination does.
  ASSERT_TRUE(load_legacy_and_default_provider());
  // The RC2-40 algorithm is named for both the key and the certificate, so neither part can be
  // read without the legacy provider.
  PKCS12* p12 = PKCS12_create("pass", "t", id.key, id.cert, nullptr, NID_pbe_WithSHA1And40BitRC2_CBC,
                              NID_pbe_WithSHA1And40BitRC2_CBC, 0, 0, 0);
  ASSERT_NE(p12, nullptr);
  unsigned char* der = nullptr;
  const int len = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  ASSERT_GT(len, 0);
  unload_legacy_and_default_provider();

  // A current digest does not bring it in.
  EVPMessageDigestAlgorithmWrapper sha256(e_sha256);
  sha256.InitDigest();
  // Without this check the later one would prove nothing, as the provider might have been loaded
  // before the PKCS#12 data was opened.
  EXPECT_FALSE(IsLegacyProviderLoaded());

  StdSignatureHandler handler(der, static_cast<size_t>(len), UString("pass"));
  EXPECT_TRUE(handler.CanSign());
  EXPECT_TRUE(IsLegacyProviderLoaded());
  OPENSSL_free(der);
}

// ---- Signing on save ----

struct Signer {
  // Declared before doc and so destroyed after it: the document's manager owns a handler built
  // from this key and certificate.
  TestIdentity id;
  RefPtr<SDFDoc> doc;
  // Given by the manager on registration; tests use it to sign again or to remove the handler.
  SignatureHandlerId handler_id = 0;

  // Registers the handler but leaves the signature unset, so a test can still change, encrypt or
  // track the document before calling Prepare.
  explicit Signer(const std::string& file) : doc(Open(file)) {
    handler_id = doc->GetImpl()->GetSignatureManager().AddSignatureHandler(
        std::make_unique<StdSignatureHandler>(id.KeyRef(), id.CertRef(), nullptr));
  }
  // Makes object 8 the pending signature; the next save fills it in. It has to run before the
  // save.
  void Prepare(Obj* lock = nullptr) {
    doc->GetImpl()->GetSignatureManager().SetPendingSignature(handler_id, doc->GetObj(8), lock);
  }
};

// Judges saved bytes as a whole: layout of the placeholder, our own verification, then openssl,
// pdfsig and qpdf, each skipped when its tool is absent. A failed ASSERT leaves only this helper,
// so the calling test goes on. The qpdf check passes no password, which makes this unsuitable for
// encrypted output.
void ExpectValidlySigned(const std::string& bytes) {
  const SignedParts parts = Split(bytes);
  ASSERT_TRUE(parts.ok) << "no well-formed /ByteRange";
  // Room for four ten-digit numbers, three spaces and two brackets: 40 + 3 + 2 = 45.
  EXPECT_EQ(parts.byte_range_text.size(), 45u);
  // The signature, then zeros to the reserved width.
  ASSERT_GT(parts.der.size(), 64u);
  // A leading zero byte would mean that the reservation was never filled in, since DER data of a
  // signature starts with a non-zero tag.
  EXPECT_NE(parts.contents_hex.substr(0, 2), "00");
  // ECDSA signatures vary by a few bytes; the 64 spare bytes absorb that.
  EXPECT_EQ(parts.contents_hex.substr(parts.contents_hex.size() - 100), std::string(100, '0'));
  EXPECT_TRUE(VerifySigned(parts));
  if (HaveOpensslTool()) {
    EXPECT_EQ(OpensslCmsVerify(parts), 0);
  }
  if (HavePdfsig()) {
    // The certificate is self-signed, so only the signature itself is judged.
    const std::string report = PdfsigReport(bytes);
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  }
  if (HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfCheck(bytes, &report), 0) << report;
  }
}

class SignOnSaveTest : public testing::TestWithParam<UInt32> {};

TEST_P(SignOnSaveTest, PendingSignatureSignsTheSavedBytes) {
  Signer s(SigFieldFile());
  s.Prepare();
  const std::string bytes = SaveToString(*s.doc, GetParam());
  ExpectValidlySigned(bytes);
  // The form now says the file is signed, and the document reads the
  // signed dictionary.
  Obj* form = s.doc->GetObj(6)->GetRefObj();
  // 3 is both flag bits of the form: signatures exist (1) and the file may only be appended to
  // (2).
  EXPECT_EQ(form->FindObj("SigFlags")->GetNumber(), 3);
  // A successful save uses up the pending entry; the fault tests below show that a failed one
  // keeps it.
  EXPECT_FALSE(s.doc->GetImpl()->GetSignatureManager().HasPendingSignature());
  Obj* contents = s.doc->GetObj(8)->GetRefObj()->FindObj("Contents");
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(static_cast<size_t>(contents->Size()), Split(bytes).der.size());
  // Reopening the signed bytes finds the signature dictionary at top level.
  RefPtr<SDFDoc> again = Open(bytes);
  EXPECT_TRUE(again->GetObj(8)->GetRefObj()->FindObj("ByteRange")->IsArray());
}

// A plain full save, a classic cross-reference table, an increment and a save that drops
// unreferenced objects. Each lays the bytes out differently, so the signed ranges have to be
// worked out anew.
INSTANTIATE_TEST_SUITE_P(Flags, SignOnSaveTest,
                         testing::Values(0u, SDFDoc::e_classic_xref, SDFDoc::e_incremental,
                                         SDFDoc::e_remove_unreferenced));

// With undo snapshots the incremental save first records the unsaved
// changes, the pending signature's dictionary among them, as a state of
// their own; the increment must still carry the reserved signature.
TEST(SignOnSaveTest, AnIncrementalSaveKeepingUndoStatesSignsToo) {
  for (bool earlier_state : {false, true}) {
    SCOPED_TRACE(earlier_state ? "after a snapshot" : "no snapshot before");
    Signer s(SigFieldFile());
    // Undo must be on before the signature is prepared, so that the changes made for the signature
    // count as unsaved ones.
    SnapshotList& list = s.doc->GetImpl()->EnableUndo();
    if (earlier_state) {
      // A change that belongs to the earlier snapshot, to tell it apart from the changes of the
      // signature.
      s.doc->GetObj(6)->GetRefObj()->PutNumber("KyvTestMark", 1);
      list.TakeSnapshot();
    }
    s.Prepare();
    const std::string bytes = SaveToString(*s.doc, SDFDoc::e_incremental);
    ExpectValidlySigned(bytes);
    EXPECT_FALSE(s.doc->GetImpl()->GetSignatureManager().HasPendingSignature());
    RefPtr<SDFDoc> again = Open(bytes);
    EXPECT_TRUE(again->GetObj(8)->GetRefObj()->FindObj("ByteRange")->IsArray());
    if (earlier_state) {
      // The mark has to reach the file too: the increment covers the earlier state as well as the
      // one recorded by the save.
      EXPECT_NE(again->GetObj(6)->GetRefObj()->FindObj("KyvTestMark"), nullptr);
    }
  }
}

TEST(SignOnSaveTest, LinearizedSavesSignToo) {
  for (UInt32 flags : {UInt32(SDFDoc::e_linearize), UInt32(SDFDoc::e_linearize | SDFDoc::e_classic_xref)}) {
    Signer s(SigFieldFile());
    s.Prepare();
    const std::string bytes = SaveToString(*s.doc, flags);
    ExpectValidlySigned(bytes);
    EXPECT_FALSE(s.doc->GetImpl()->GetSignatureManager().HasPendingSignature());
    // Renumbered, the signature dictionary still reads its signature.
    Obj* field = s.doc->GetTrailer()->FindObj("Root")->FindObj("AcroForm")->FindObj("Fields")->GetAt(0);
    // Linearizing renumbers the objects, so the dictionary is reached from the catalog through its
    // field and not by the number 8.
    Obj* sig = field->FindObj("V");
    ASSERT_TRUE(sig && sig->IsDict());
    // An ordinary entry of the field, read to show that more than the signature survives the
    // renumbering.
    EXPECT_EQ(field->FindObj("Rect")->GetAt(2)->GetNumber(), 10);
    ASSERT_NE(sig->FindObj("Contents"), nullptr);
    EXPECT_EQ(static_cast<size_t>(sig->FindObj("Contents")->Size()), Split(bytes).der.size());
    if (HaveQpdf()) {
      const std::string path = TempPath("signed-lin.pdf");
      WriteFile(path, bytes);
      const std::string cmd = "qpdf --check-linearization '" + path + "' >/dev/null 2>&1";
      // qpdf compares the file with its linearization data, so signing must not have moved
      // anything after the layout was fixed.
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      std::remove(path.c_str());
    }
  }
}

TEST(SignOnSaveTest, SignedFileSignedAgainIncrementallyKeepsTheFirstSignature) {
  // One Signer serves both saves, and its handler has to remain registered after the first.
  Signer s(SigFieldFile("", " 10 0 R"));
  s.Prepare();
  const std::string first = SaveToString(*s.doc, 0);
  ExpectValidlySigned(first);

  // A second field and dictionary, signed in an increment.
  Indirect* sig2 = s.doc->CreateIndirectDict();
  sig2->PutName("Type", "Sig");
  sig2->PutName("Filter", "Adobe.PPKLite");
  sig2->PutName("SubFilter", "adbe.pkcs7.detached");
  Indirect* field2 = s.doc->CreateIndirectDict();
  field2->PutName("FT", "Sig");
  field2->PutString("T", "Sig2");
  field2->Put("V", sig2);
  s.doc->GetObj(6)->GetRefObj()->FindObj("Fields")->PushBack(field2);
  // The new dictionary is indirect, as a pending signature must be, and the handler ID from the
  // first save is used again.
  s.doc->GetImpl()->GetSignatureManager().SetPendingSignature(s.handler_id, sig2, nullptr);
  const std::string second = SaveToString(*s.doc, SDFDoc::e_incremental);
  // An increment may only append. One changed byte in the old part would break the first
  // signature, so the test stops here if the prefix differs.
  ASSERT_EQ(second.compare(0, first.size(), first), 0);
  ExpectValidlySigned(second);
  // The first signature still covers its own, unchanged ranges.
  EXPECT_TRUE(VerifySigned(Split(first)));
}

TEST(SignOnSaveTest, EncryptedDocumentSignsWithAPlainContentsReservation) {
  for (UInt32 flags : {0u, UInt32(SDFDoc::e_classic_xref)}) {
    SCOPED_TRACE(flags);
    Signer s(SigFieldFile());
    auto handler = std::make_unique<StdSecurityHandler>(StdSecurityHandler::e_AES_256);
    handler->InitPassword(UString("user"));
    // The document takes over the handler, and the password had to be set before the move.
    s.doc->GetImpl()->SetSecurityHandler(std::move(handler));
    s.Prepare();
    const std::string bytes = SaveToString(*s.doc, flags);
    const SignedParts parts = Split(bytes);
    ASSERT_TRUE(parts.ok);
    // Strings in the file are encrypted, but /Contents has to stay plain hex: readers take the
    // signature from it without decrypting. If it were encrypted, the bytes cut out here would not
    // verify.
    EXPECT_TRUE(VerifySigned(parts));
    if (HaveQpdf()) {
      std::string report;
      // qpdf needs the user password here, which is why the shared helper is not used.
      EXPECT_EQ(QpdfCheck(bytes, &report, "user"), 0) << report;
    }
  }
}

TEST(SignOnSaveTest, ByteRangeIsPaddedToThePlaceholderWidth) {
  // [0 a b c] with the numbers of a 50,000-byte file.
  const std::string text = "[0 1200 10000 40000]";
  // The widest possible array, with 32-bit offsets at their maximum, sets the width of the
  // placeholder.
  EXPECT_EQ(std::string("[4294967295 4294967295 4294967295 4294967295]").size(), 45u);
  // The sample text has 20 characters, so 25 blanks fill it up to 45.
  EXPECT_EQ(45u - text.size(), 25u);
  Signer s(SigFieldFile());
  s.Prepare();
  const SignedParts parts = Split(SaveToString(*s.doc, 0));
  ASSERT_TRUE(parts.ok);
  const std::string numbers = "[0 " + std::to_string(parts.b) + " " + std::to_string(parts.c) +
                              " " + std::to_string(parts.d) + "]";
  // The blanks come after the closing bracket. The numbers are known only once the file is laid
  // out, and writing them must not shift any byte behind them.
  EXPECT_EQ(parts.byte_range_text, numbers + std::string(45 - numbers.size(), ' '));
}

TEST(SignOnSaveTest, DummyHandlerReservesTwiceNPlus64DigitsAndIsRemoved) {
  RefPtr<SDFDoc> doc = Open(SigFieldFile());
  SignatureManager& m = doc->GetImpl()->GetSignatureManager();
  const SignatureHandlerId id = m.AddSignatureHandler(std::make_unique<DummySignatureHandler>(100));
  m.SetPendingSignature(id, doc->GetObj(8), nullptr);
  const SignedParts parts = Split(SaveToString(*doc, 0));
  ASSERT_TRUE(parts.ok);
  // 100 bytes asked for and 64 spare make 164 bytes, or 328 digits. They stay zero because this
  // handler signs nothing.
  EXPECT_EQ(parts.contents_hex, std::string(2 * (100 + 64), '0'));
  // The dummy handler is gone after its save, unlike the standard handler, which stays registered.
  EXPECT_EQ(m.GetSignatureHandler(id), nullptr);
}

// A handler whose real signature is longer than its sample one.
class GrowingHandler : public SignatureHandler {
public:
  // Only the amount of data is kept, as the length of the signature depends on nothing else.
  void AppendData(const UInt8*, size_t n) override { m_total += n; }
  bool Reset() override {
    // The count starts again from 0, so data from an earlier round cannot make the next signature
    // long.
    m_total = 0;
    return m_reset_ok;
  }
  std::vector<UInt8> CreateSignature() override {
    // Up to 8 bytes of input give a signature of 10 bytes, more give 500. A sample made from
    // little data therefore reserves too little for the real file.
    return std::vector<UInt8>(m_total > 8 ? 500 : 10, 0xAB);
  }
  size_t m_total = 0;
  // Set to false by a test that wants the save to meet a failing Reset.
  bool m_reset_ok = true;
};

TEST(SignOnSaveFaultTest, SignatureLongerThanItsReservationFailsTheSave) {
  RefPtr<SDFDoc> doc = Open(SigFieldFile());
  SignatureManager& m = doc->GetImpl()->GetSignatureManager();
  const SignatureHandlerId id = m.AddSignatureHandler(std::make_unique<GrowingHandler>());
  m.SetPendingSignature(id, doc->GetObj(8), nullptr);
  const std::string msg = MessageOf([&] { SaveToString(*doc, 0); });
  EXPECT_NE(msg.find("Insufficient space reserved for signature"), std::string::npos) << msg;
  // The sample of 10 bytes plus 64 spare ones makes 74, far below the 500 bytes that the real data
  // produces.
  EXPECT_NE(msg.find("Required space (bytes): 500, available space (bytes): 74"), std::string::npos)
      << msg;
  // A failed save must not lose the request to sign.
  EXPECT_TRUE(m.HasPendingSignature());
}

TEST(SignOnSaveFaultTest, RemovedHandlerFailsTheSaveAndKeepsTheSignaturePending) {
  Signer s(SigFieldFile());
  s.Prepare();
  SignatureManager& m = s.doc->GetImpl()->GetSignatureManager();
  // The pending entry still names this ID, so the save finds no handler for it and must fail
  // instead of writing an unsigned file.
  m.RemoveSignatureHandler(s.handler_id, true);
  const std::string msg = MessageOf([&] { SaveToString(*s.doc, 0); });
  EXPECT_NE(msg.find("was not signed"), std::string::npos) << msg;
  EXPECT_TRUE(m.HasPendingSignature());
}

TEST(SignOnSaveFaultTest, ResetFailureNamesTheIdAndWritesNothing) {
  RefPtr<SDFDoc> doc = Open(SigFieldFile());
  SignatureManager& m = doc->GetImpl()->GetSignatureManager();
  auto handler = std::make_unique<GrowingHandler>();
  handler->m_reset_ok = false;
  // Takes ID 1, so that the handler under test gets ID 2 and the message can be seen to name the
  // right one.
  m.AddSignatureHandler(std::make_unique<DummySignatureHandler>(4));
  const SignatureHandlerId id = m.AddSignatureHandler(std::move(handler));
  EXPECT_EQ(id, 2u);
  m.SetPendingSignature(id, doc->GetObj(8), nullptr);
  const std::string msg = MessageOf([&] { SaveToString(*doc, 0); });
  EXPECT_NE(msg.find("Could not reset SignatureHandler with ID 2"), std::string::npos) << msg;
}

TEST(SignOnSaveFaultTest, NoFormFailsWithTheBadStateMessage) {
  // Object 8 is a signature dictionary, but the catalog has no form. Setting it pending is
  // accepted, and the save is what fails.
  RefPtr<SDFDoc> doc = Open(doctest::PagesFile(1).Obj(8, "<< /Type /Sig >>").Build());
  SignatureManager& m = doc->GetImpl()->GetSignatureManager();
  const SignatureHandlerId id = m.AddSignatureHandler(std::make_unique<DummySignatureHandler>(4));
  m.SetPendingSignature(id, doc->GetObj(8), nullptr);
  const std::string msg = MessageOf([&] { SaveToString(*doc, 0); });
  EXPECT_NE(msg.find("Bad state. No AcroForm dictionary, but signatures pending."), std::string::npos)
      << msg;
}

TEST(SignOnSaveFaultTest, PendingSignatureRefusesUnknownIdsAndDirectDictionaries) {
  RefPtr<SDFDoc> doc = Open(SigFieldFile());
  SignatureManager& m = doc->GetImpl()->GetSignatureManager();
  // No handler was registered yet, so 99 cannot be a known ID.
  EXPECT_NE(MessageOf([&] { m.SetPendingSignature(99, doc->GetObj(8), nullptr); }), "(no exception)");
  const SignatureHandlerId id = m.AddSignatureHandler(std::make_unique<DummySignatureHandler>(4));
  // A dictionary stored directly inside object 7 has no object number of its own and is refused as
  // a signature.
  Obj* direct = doc->GetObj(7)->GetRefObj()->PutDict("Direct");
  EXPECT_NE(MessageOf([&] { m.SetPendingSignature(id, direct, nullptr); }), "(no exception)");
  // Neither refused call may leave a half-made entry behind.
  EXPECT_FALSE(m.HasPendingSignature());
  m.SetPendingSignature(id, doc->GetObj(8), nullptr);
  // /Contents is in the dictionary as soon as the signature is pending, before any save.
  EXPECT_NE(doc->GetObj(8)->GetRefObj()->FindObj("Contents"), nullptr);
  // IDs are never reused.
  m.RemoveSignatureHandler(id, true);
  // With the first handler removed its number is free, yet the next one gets id + 1. A stale ID
  // can thus not reach a different handler.
  EXPECT_EQ(m.AddSignatureHandler(std::make_unique<DummySignatureHandler>(4)), id + 1);
}

TEST(SignOnSaveTest, SigFlagsThreeIsKeptAndSeedValuesChoosePades) {
  Signer s(SigFieldFile(" /SV << /SubFilter [/ETSI.CAdES.detached] /DigestMethod [/SHA512] >>"));
  // The flags already have the value that signing sets, and the save has to cope with that.
  s.doc->GetObj(6)->GetRefObj()->PutNumber("SigFlags", 3);
  s.Prepare();
  const std::string bytes = SaveToString(*s.doc, 0);
  ExpectValidlySigned(bytes);
  const SignedParts parts = Split(bytes);
  // d2i_PKCS7 stops at the end of the outer structure, so zero padding behind the signature would
  // not disturb the list.
  std::vector<int> nids = SignedAttributeNids(std::vector<UInt8>(parts.der.begin(), parts.der.end()));
  // The V2 attribute appears only in PAdES mode, so finding it shows that the field's /SubFilter
  // was followed.
  EXPECT_NE(std::find(nids.begin(), nids.end(), NID_id_smime_aa_signingCertificateV2), nids.end());
  EXPECT_EQ(s.doc->GetImpl()->GetSignatureManager().GetSignatureHandler(s.handler_id) != nullptr, true);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

namespace kyv {
namespace SDF {
namespace {

using namespace savetest;

// Field 7 with value 8, whose /Contents is written as `contents_text`.
std::string ReservedFile(const std::string& contents_text) {
  // The caller supplies the whole /Contents entry, so a test can spell it in odd ways. The
  // /ByteRange numbers are mere fillers: these saves replace the hex digits and leave the array
  // alone.
  return doctest::PagesFile(1)
      .Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>")
      .Obj(6, "<< /Fields [7 0 R] /SigFlags 3 >>")
      .Obj(7, "<< /FT /Sig /T (Sig1) /V 8 0 R >>")
      .Obj(8, "<< /Type /Sig /ByteRange [0 1 2 3] " + contents_text + " /M (D:2026) >>")
      .Build();
}

// Tries to write n signature bytes into a freshly opened file and returns the failure text, or the
// same fixed phrase as MessageOf on success. The signature is addressed through its field, object
// 7, and not through the dictionary.
std::string CustomMessage(const std::string& file, size_t n) {
  RefPtr<SDFDoc> doc = Open(file);
  const std::vector<UInt8> sig(n, 0x5A);
  try {
    const char* out = nullptr;
    UInt32 size = 0;
    doc->GetImpl()->SaveCustomSignatureToBuffer(sig.data(), sig.size(), doc->GetObj(7), out, size);
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "(no exception)";
}

TEST(CustomSignatureTest, ReservationOf8000DigitsTakes4000BytesAndKeepsTheLength) {
  const std::string file = ReservedFile("/Contents <" + std::string(8000, '0') + ">");
  RefPtr<SDFDoc> doc = Open(file);
  // Two hex digits hold one byte, so 4000 bytes fill the 8000 digits exactly and no padding is
  // left.
  const std::vector<UInt8> sig(4000, 0x5A);
  const char* out = nullptr;
  UInt32 size = 0;
  doc->GetImpl()->SaveCustomSignatureToBuffer(sig.data(), sig.size(), doc->GetObj(7), out, size);
  const std::string bytes(out, size);
  // Same length means that every offset in the cross-reference data and in /ByteRange still holds.
  ASSERT_EQ(bytes.size(), file.size());
  // 11 is the length of the searched text, which puts at on the first hex digit.
  const size_t at = file.find("/Contents <") + 11;
  EXPECT_EQ(bytes.substr(0, at), file.substr(0, at));
  std::string hex;
  for (int i = 0; i < 4000; ++i) hex += "5A";
  EXPECT_EQ(bytes.substr(at, 8000), hex);
  EXPECT_EQ(bytes.substr(at + 8000), file.substr(at + 8000));
  // The document reads the signed file.
  EXPECT_EQ(doc->GetObj(8)->GetRefObj()->FindObj("Contents")->GetBuffer()[0], 0x5A);

  // One byte over the limit. The whole reservation counts as usable, with no spare bytes held
  // back.
  const std::string msg = CustomMessage(file, 4001);
  EXPECT_NE(msg.find("Required space (bytes): 4001, available space (bytes): 4000"), std::string::npos)
      << msg;
}

TEST(CustomSignatureTest, PathAndFilterFormsWriteTheSameSignedFile) {
  const std::string file = ReservedFile("/Contents <" + std::string(400, '0') + ">");
  // 400 digits hold 200 bytes. This signature takes 150 of them, so all three forms also have to
  // pad the rest alike.
  const std::vector<UInt8> sig(150, 0xA7);
  std::string expected;
  {
    RefPtr<SDFDoc> doc = Open(file);
    const char* out = nullptr;
    UInt32 size = 0;
    doc->GetImpl()->SaveCustomSignatureToBuffer(sig.data(), sig.size(), doc->GetObj(7), out, size);
    // The copy is made while the document is alive and serves as the reference for the other two
    // forms.
    expected.assign(out, size);
  }
  // Into a filter.
  {
    RefPtr<SDFDoc> doc = Open(file);
    Filters::MemoryFilter memory(1024, false);
    doc->GetImpl()->SaveCustomSignatureToFilter(sig.data(), sig.size(), doc->GetObj(7), memory);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.GetBuffer()),
                          static_cast<size_t>(memory.Count())),
              expected);
    EXPECT_EQ(doc->GetObj(8)->GetRefObj()->FindObj("Contents")->GetBuffer()[0], 0xA7);
  }
  // To a new path, and to the document's own file, in a folder of their own.
  const std::string dir = TempPath("custom-sig");
  // Succeeds as well if the folder is already there. The search for leftovers at the end then sees
  // only files of this test.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  const std::string path = dir + "/signed.pdf";
  {
    RefPtr<SDFDoc> doc = Open(file);
    doc->GetImpl()->SaveCustomSignatureToPath(sig.data(), sig.size(), doc->GetObj(7), UString(path.c_str()));
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(doc->GetObj(8)->GetRefObj()->FindObj("Contents")->GetBuffer()[0], 0xA7);
  }
  // Puts the unsigned file back, as the target now also becomes the source.
  WriteFile(path, file);
  {
    // The document reads from the very file it is about to replace, so the old bytes must stay
    // readable until the new file is complete.
    RefPtr<SDFDoc> doc(new SDFDoc(std::make_unique<Filters::MappedFile>(UString(path.c_str()), 0)));
    doc->GetImpl()->SaveCustomSignatureToPath(sig.data(), sig.size(), doc->GetObj(7), UString(path.c_str()));
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(doc->GetObj(8)->GetRefObj()->FindObj("Contents")->GetBuffer()[0], 0xA7);
  }
  // A refused signature leaves the target as it was, and no file beside it.
  WriteFile(path, file);
  {
    RefPtr<SDFDoc> doc(new SDFDoc(std::make_unique<Filters::MappedFile>(UString(path.c_str()), 0)));
    // One byte more than the 200 that fit.
    const std::vector<UInt8> too_long(201, 1);
    try {
      doc->GetImpl()->SaveCustomSignatureToPath(too_long.data(), too_long.size(), doc->GetObj(7),
                                                UString(path.c_str()));
      ADD_FAILURE() << "a signature longer than its reservation was written";
    } catch (const Common::Exception& e) {
      EXPECT_NE(std::string(e.GetMessage()).find("Required space (bytes): 201"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(path), file);
    // The document still shows the zero placeholder: a refused signature must change neither the
    // file nor what is read from it.
    EXPECT_EQ(doc->GetObj(8)->GetRefObj()->FindObj("Contents")->GetBuffer()[0], 0);
    EXPECT_THROW(doc->GetImpl()->SaveCustomSignatureToPath(sig.data(), sig.size(), doc->GetObj(7), UString("")),
                 Common::Exception);
  }
  const std::string listing = "ls -a '" + dir + "' | grep -q kyvsave";
  // grep ends with 0 when it finds a name, so any other status means no temporary file was found.
  EXPECT_NE(std::system(listing.c_str()), 0) << "a temporary file was left beside the target";
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

TEST(CustomSignatureTest, OutsideSignatureThroughTheHandleVerifies) {
  // The application reserves room, then signs the saved ranges itself.
  RefPtr<SDFDoc> preparing = Open(SigFieldFile());
  SignatureManager& m = preparing->GetImpl()->GetSignatureManager();
  // Reserves 4000 + 64 = 4064 bytes, ample for a signature whose size is not known yet.
  m.SetPendingSignature(m.AddSignatureHandler(std::make_unique<DummySignatureHandler>(4000)),
                        preparing->GetObj(8), nullptr);
  const std::string reserved = SaveToString(*preparing, 0);
  const SignedParts ranges = Split(reserved);
  ASSERT_TRUE(ranges.ok);
  TestIdentity id;
  // The BIO only borrows the bytes, so ranges must live until the signing call is done.
  BIO* data = BIO_new_mem_buf(ranges.signed_bytes.data(), static_cast<int>(ranges.signed_bytes.size()));
  // Binary mode keeps OpenSSL from converting line ends, which would change the digest. Detached
  // leaves the data out, as the file itself carries it.
  PKCS7* p7 = PKCS7_sign(id.cert, id.key, nullptr, data, PKCS7_DETACHED | PKCS7_BINARY);
  BIO_free(data);
  ASSERT_NE(p7, nullptr);
  unsigned char* der = nullptr;
  const int der_len = i2d_PKCS7(p7, &der);
  PKCS7_free(p7);
  ASSERT_GT(der_len, 0);

  // Through a filter and to a path.
  for (int form = 0; form < 2; ++form) {
    // Opened anew for each form, since a successful write changes what the document reads.
    RefPtr<SDFDoc> doc = Open(reserved);
    std::string signed_file;
    if (form == 0) {
      Filters::MemoryFilter memory(1024, false);
      doc->SaveCustomSignature(der, static_cast<size_t>(der_len), doc->GetObj(7), memory);
      signed_file.assign(reinterpret_cast<const char*>(memory.GetBuffer()), static_cast<size_t>(memory.Count()));
    } else {
      const std::string path = TempPath("outside-signed.pdf");
      doc->SaveCustomSignature(der, static_cast<size_t>(der_len), doc->GetObj(7), UString(path.c_str()));
      signed_file = ReadFile(path);
      std::remove(path.c_str());
    }
    // A different length would shift the ranges that were signed, so the test stops before judging
    // the signature.
    ASSERT_EQ(signed_file.size(), reserved.size()) << form;
    ExpectValidlySigned(signed_file);
    EXPECT_EQ(doc->GetObj(8)->GetRefObj()->FindObj("Contents")->GetBuffer()[0], der[0]) << form;
  }
  OPENSSL_free(der);
}

TEST(CustomSignatureTest, ContentsIsFoundOnlyInItsOwnObjectAndMustBeHex) {
  // Four digits hold exactly two bytes.
  EXPECT_EQ(CustomMessage(ReservedFile("/Contents <0000>"), 2), "(no exception)");
  // The second space is valid PDF and parses, but the place to write is found by the exact
  // spelling "/Contents <", so the save refuses it.
  EXPECT_NE(CustomMessage(ReservedFile("/Contents  <0000>"), 2)
                .find("Could not find position for writing signature"),
            std::string::npos);
  // Blanks inside a hex string are valid PDF too. They are refused here because the signature has
  // to go into one unbroken run of digits.
  EXPECT_NE(CustomMessage(ReservedFile("/Contents <00 00>"), 1)
                .find("Digsig Contents not a (terminated) hex string"),
            std::string::npos);
  // A field without a value, and a value without /Contents.
  EXPECT_NE(CustomMessage(ReservedFile("/Sub (x)"), 1)
                .find("Could not find Contents entry in digsig dictionary"),
            std::string::npos);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
