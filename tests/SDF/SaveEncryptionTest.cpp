#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "DocTestSupport.h"
#include "Filters/FilterReader.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/StdSecurityHandler.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using savetest::Decoded;
using savetest::Open;
using savetest::PlainFile;
using savetest::QpdfCheck;
using savetest::SaveToString;
using savetest::StringOf;

// Every stream's /Length counts exactly the bytes between "stream" and
// "endstream" (the last object of a number wins, as in an updated file).
void ExpectStreamLengthsMatch(const std::string& bytes) {
  int checked = 0;
  for (size_t at = bytes.find("/Length "); at != std::string::npos;
       at = bytes.find("/Length ", at + 1)) {
    const size_t close = bytes.find(">>", at);
    const size_t open = bytes.find("stream\n", at);
    const size_t next_obj = bytes.find(" obj", at);
    if (open == std::string::npos || close == std::string::npos || open != close + 3) continue;
    if (next_obj != std::string::npos && next_obj < open) continue;
    const char* digits = bytes.c_str() + at + 8;
    if (*digits < '0' || *digits > '9') continue;  // an indirect or odd /Length
    const size_t length = std::strtoul(digits, nullptr, 10);
    const size_t data = open + 7;
    EXPECT_EQ(bytes.compare(data + length, 10, "\nendstream"), 0)
        << "/Length " << length << " at offset " << at;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Our reader and qpdf both read `bytes` with the user password.
void ExpectReadable(const std::string& bytes, const char* password, const std::string& s_value) {
  ExpectStreamLengthsMatch(bytes);
  RefPtr<SDFDoc> doc = Open(bytes);
  ASSERT_FALSE(doc->HasRepairedXRef());
  if (password) {
    ASSERT_TRUE(doc->GetImpl()->InitStdSecurityHandler(UString(password)));
  }
  EXPECT_EQ(StringOf(doc->GetObj(4)->FindObj("S")), s_value);
  EXPECT_EQ(Decoded(doc->GetObj(5)), "hello world");
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfCheck(bytes, &report, password ? password : ""), 0) << report;
  }
}

struct AlgorithmCase {
  StdSecurityHandler::Algorithm algorithm;
  const char* name;
  int revision;
};

class SaveEncryptionTest : public testing::TestWithParam<AlgorithmCase> {};

TEST_P(SaveEncryptionTest, NewHandlerForcesAFullEncryptedSaveThatReadsBackBothWays) {
  for (UInt32 flags : {0u, UInt32(SDFDoc::e_classic_xref), UInt32(SDFDoc::e_incremental)}) {
    SCOPED_TRACE(flags);
    RefPtr<SDFDoc> doc = Open(PlainFile());
    auto handler = std::make_unique<StdSecurityHandler>(GetParam().algorithm);
    handler->InitPassword(UString("user"));
    handler->SetOwnerPassword({'o', 'w', 'n'});
    doc->GetImpl()->SetSecurityHandler(std::move(handler));
    const std::string out = SaveToString(*doc, flags);
    // Never an increment: the whole file is new.
    EXPECT_NE(out.compare(0, PlainFile().size(), PlainFile()), 0);
    EXPECT_EQ(out.find("secret text"), std::string::npos);
    EXPECT_EQ(out.find("hello world"), std::string::npos);
    EXPECT_NE(out.find("/R " + std::to_string(GetParam().revision)), std::string::npos);
    ExpectReadable(out, "user", "secret text");
    // The saving document reads its new file.
    EXPECT_EQ(StringOf(doc->GetObj(4)->FindObj("S")), "secret text");
    EXPECT_EQ(Decoded(doc->GetObj(5)), "hello world");
  }
}

TEST_P(SaveEncryptionTest, EncryptedFileSavesIncrementallyAndWholeAndDecryptsWhenHandlerRemoved) {
  RefPtr<SDFDoc> maker = Open(PlainFile());
  auto handler = std::make_unique<StdSecurityHandler>(GetParam().algorithm);
  handler->InitPassword(UString("user"));
  maker->GetImpl()->SetSecurityHandler(std::move(handler));
  const std::string encrypted = SaveToString(*maker, SDFDoc::e_classic_xref);

  // An unchanged handler: the increment keeps the key.
  RefPtr<SDFDoc> doc = Open(encrypted);
  ASSERT_TRUE(doc->GetImpl()->InitStdSecurityHandler(UString("user")));
  doc->GetObj(4)->PutString("S", "changed text");
  const std::string incremental = SaveToString(*doc, SDFDoc::e_incremental);
  ASSERT_EQ(incremental.compare(0, encrypted.size(), encrypted), 0);
  ExpectReadable(incremental, "user", "changed text");

  // A full save of the same document, with object streams.
  doc->GetObj(4)->PutString("S", "third text");
  ExpectReadable(SaveToString(*doc, 0), "user", "third text");

  // Without a handler the file is written plain.
  doc->GetImpl()->SetSecurityHandler(nullptr);
  EXPECT_TRUE(doc->GetImpl()->IsFullSaveRequired());
  const std::string plain = SaveToString(*doc, SDFDoc::e_incremental);
  EXPECT_EQ(plain.find("/Encrypt"), std::string::npos);
  EXPECT_NE(plain.find("hello world"), std::string::npos);
  ExpectReadable(plain, nullptr, "third text");
}

TEST_P(SaveEncryptionTest, AnEncryptionDictionaryReloadedAfterOpenIsTheOneSaved) {
  RefPtr<SDFDoc> maker = Open(PlainFile());
  auto handler = std::make_unique<StdSecurityHandler>(GetParam().algorithm);
  handler->InitPassword(UString("user"));
  maker->GetImpl()->SetSecurityHandler(std::move(handler));
  const std::string encrypted = SaveToString(*maker, SDFDoc::e_classic_xref);

  // The dictionary the handler read at open is let go and read again, as
  // a repair or an edit after the open can do; the save must use the
  // document's dictionary, not the one that is gone.
  for (UInt32 flags : {0u, UInt32(SDFDoc::e_classic_xref)}) {
    SCOPED_TRACE(flags);
    RefPtr<SDFDoc> doc = Open(encrypted);
    ASSERT_TRUE(doc->GetImpl()->InitStdSecurityHandler(UString("user")));
    Obj* entry = doc->GetTrailer()->FindObj("Encrypt");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->GetIndirect(), nullptr);
    entry->GetIndirect()->Unload();
    doc->GetObj(4)->PutString("S", "after reload");
    ExpectReadable(SaveToString(*doc, flags), "user", "after reload");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, SaveEncryptionTest,
    testing::Values(AlgorithmCase{StdSecurityHandler::e_RC4_40, "RC4_40", 2},
                    AlgorithmCase{StdSecurityHandler::e_RC4_128, "RC4_128", 3},
                    AlgorithmCase{StdSecurityHandler::e_AES, "AESV2", 4},
                    AlgorithmCase{StdSecurityHandler::e_AES_256, "AESV3", 6}),
    [](const testing::TestParamInfo<AlgorithmCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace SDF
}  // namespace kyv
