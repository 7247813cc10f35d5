/*
 * Checks decryption of password-protected office files against committed fixtures whose plain
 * packages are stored beside them. The usual path is a byte stream, a compound file reader over
 * it, then a decryptor that parses the EncryptionInfo stream on construction and decrypts
 * EncryptedPackage on request. Other tests change single values in a good description, wrap the
 * result in a new compound file and expect a specific message. The default password is shared by
 * the whole class, so a test that changes it must put it back.
 */
#include "OOXML/OfficeFileDecryptor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Common/Exception.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/OfficeFileBase.h"
#include "OPC/CoreProperties.h"
#include "OPC/Package.h"
#include "OfficeFileTestSupport.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include <cstring>
#include <functional>

namespace kyv {
namespace OOXML {
namespace {

using namespace officetest;

// One encrypted file with its password and the numbers the decryptor must report for it; the name
// also forms the file names on disk.
struct Fixture {
  const char* name;
  const char16_t* password;
  int kind;
  int cipher;
  int hash;
};
// The first row uses the default password. The second has a character outside ASCII, so a password
// narrowed to single bytes would not verify.
const Fixture kFixtures[] = {
    {"standard-aes128-default", u"VelvetSweatshop", 1, 2, 1},
    {"agile-sha512-aes256", u"p\u00e4ssword", 3, 4, 4},
    {"agile-sha1-aes256", u"secret", 3, 4, 1},
};

// Builds the committed compound files from the streams that
// tests/OOXML/scripts/encrypted_fixtures.py writes; run by hand with
// KYV_FIXTURE_DIR naming that folder.
TEST(EncryptedFixtures, DISABLED_Write) {
  // Tests with the DISABLED_ prefix are left out of normal runs, so the committed files change
  // only when someone asks for it.
  const char* dir = std::getenv("KYV_FIXTURE_DIR");
  ASSERT_NE(dir, nullptr);
  for (const Fixture& f : kFixtures) {
    const std::string base = std::string(dir) + "/" + f.name;
    const std::string cfb = CompoundFile({{u"EncryptionInfo", ReadFile(base + ".EncryptionInfo")},
                                          {u"EncryptedPackage", ReadFile(base + ".EncryptedPackage")}});
    // Binary mode matters: newline translation would corrupt the encrypted bytes on platforms that
    // do it.
    std::ofstream(base + ".docx", std::ios::binary).write(cfb.data(), static_cast<std::streamsize>(cfb.size()));
  }
}

// Reduces a call to its error message, with a marker in angle brackets when nothing is thrown, so
// accepted and refused inputs can be compared in the same way.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

TEST(OfficeFileDecryptorTest, FixturesDecryptToTheirPackages) {
  for (const Fixture& f : kFixtures) {
    const std::string encrypted = ReadFile(kEncryptedDir + f.name + ".docx");
    const std::string plain = ReadFile(kEncryptedDir + f.name + ".plain.docx");
    ASSERT_FALSE(encrypted.empty()) << f.name;
    // The reader is built over this stream, so the stream is declared first and destroyed last.
    b2x_streamreader stream(std::vector<UInt8>(encrypted.begin(), encrypted.end()));
    OfficeFileDecryptor::Reader reader(stream);
    OfficeFileDecryptor d(reader);
    EXPECT_EQ(d.EncryptionKind(), f.kind) << f.name;
    EXPECT_EQ(d.Cipher(), f.cipher) << f.name;
    EXPECT_EQ(d.Hash(), f.hash) << f.name;
    // The wrong password is tried first, which also shows that a failed attempt does not spoil the
    // next one on the same object.
    EXPECT_FALSE(d.VerifyPassword(UString(std::u16string(u"wrong")))) << f.name;
    ASSERT_TRUE(d.VerifyPassword(UString(std::u16string(f.password)))) << f.name;
    std::unique_ptr<Filters::Filter> out = d.DecryptPackage(reader, UString(std::u16string(f.password)));
    // An exact match also checks the length: encrypted data comes in whole blocks, and the filler
    // after the last real byte must be gone.
    EXPECT_EQ(ReadAll(out.get()), plain) << f.name;
  }
}

TEST(OfficeFileDecryptorTest, DecryptEncryptedPackageTriesTheDefaultPasswordFirst) {
  const std::string standard = ReadFile(kEncryptedDir + std::string("standard-aes128-default.docx"));
  // An empty password still opens this file, since the default is tried without being asked for.
  // The agile file has another password, so the default does not help there.
  EXPECT_EQ(ReadAll(DecryptEncryptedPackage(StreamOf(standard), UString()).get()),
            ReadFile(kEncryptedDir + std::string("standard-aes128-default.plain.docx")));
  const std::string agile = ReadFile(kEncryptedDir + std::string("agile-sha1-aes256.docx"));
  try {
    DecryptEncryptedPackage(StreamOf(agile), UString(std::u16string(u"nope")));
    ADD_FAILURE() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetFunction(), "Encrypted Document");
    EXPECT_EQ(e.GetErrorCode(), 2);
  }
  // An empty setting skips the fixed password.
  const UString saved = OfficeFileDecryptor::GetDefaultPassword();
  // This setting is static and outlives the test. It is restored below, and the check in between
  // is an EXPECT so that a failure does not jump over the restore.
  OfficeFileDecryptor::SetDefaultPassword(UString());
  EXPECT_EQ(MessageOf([&] { DecryptEncryptedPackage(StreamOf(standard), UString()); }),
            "The document is encrypted. The correct password has to be provided to open the document.");
  OfficeFileDecryptor::SetDefaultPassword(saved);
}

TEST(OfficeFileDecryptorTest, RealEncryptedFilesFromTheCorpus) {
  struct Case {
    const char* file;
    const char16_t* password;
  };
  const Case cases[] = {
      {"docx/bug53475-password-is-solrcell.docx", u"solrcell"},
      {"xlsx/60320-protected.xlsx", u"Test001!!"},
      {"xlsx/protected_sha512.xlsx", u"this is a test"},
  };
  for (const Case& c : cases) {
    const std::string bytes = ReadFile(kOfficeCorpus + c.file);
    // One missing file ends the whole test as skipped, including the rows after it.
    if (bytes.empty()) GTEST_SKIP() << "office corpus not present";
    std::unique_ptr<Filters::Filter> source = StreamOf(bytes);
    const int kind = OfficeFileBase::DetermineOfficeFileTypeWithPassword(source, UString(std::u16string(c.password)));
    // The number describes the decrypted package, so any of the three package kinds will do, while
    // 7 would mean it was still encrypted.
    EXPECT_GE(kind, 1) << c.file;
    EXPECT_LE(kind, 3) << c.file;
  }
}

// Descriptions whose values are out of range are refused before any of them
// reaches the cipher or the derivation loop.
TEST(OfficeFileDecryptorTest, AgileValuesOutOfRangeAreRefused) {
  const std::string agile = ReadFile(kEncryptedDir + std::string("agile-sha512-aes256.docx"));
  b2x_streamreader stream(std::vector<UInt8>(agile.begin(), agile.end()));
  OfficeFileDecryptor::Reader reader(stream);
  std::shared_ptr<b2xtranslator::StructuredStorage::Reader::VirtualStream> s = reader.GetStream(UString(u"\\EncryptionInfo"));
  const std::vector<UInt8> raw = s->ReadBytes(static_cast<Int32>(s->getLength64()));
  const std::string info(raw.begin(), raw.end());
  const std::string package = ReadFile(kEncryptedDir + std::string("agile-sha512-aes256.docx"));
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  };
  const char* kIncorrect = "The file is encrypted with incorrect encryption info.";
  // Each row replaces one piece of a valid description, so the message can be traced to that
  // change. Many search strings are long because they must match the attributes in the order the
  // fixture has them. Four extra base64 characters add three bytes to the decoded key value, which
  // no longer has the expected length.
  const Case cases[] = {
      {"spinCount=\"10000\"", "spinCount=\"10000001\"", kIncorrect},
      {"spinCount=\"10000\"", "spinCount=\"-1\"", kIncorrect},
      {"blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue",
       "blockSize=\"8\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue",
       kIncorrect},
      {"keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue",
       "keyBits=\"100\" hashSize=\"64\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue",
       kIncorrect},
      {"cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue",
       "cipherAlgorithm=\"DES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue",
       "The file is encrypted with an unsupported encryption algorithm."},
      {"hashAlgorithm=\"SHA512\" saltValue=\"", "hashAlgorithm=\"SHA-512\" saltValue=\"",
       "The file is encrypted with an unsupported hash algorithm."},
      {"<p:encryptedKey", "<p:other", kIncorrect},
      {"encryptedKeyValue=\"", "encryptedKeyValue=\"AAAA", kIncorrect},
  };
  for (const Case& c : cases) {
    std::string changed = info;
    // The last occurrence is the key encryptor's.
    const size_t at = changed.rfind(c.from);
    // Without a match the row would change nothing, and replacing at npos would throw
    // std::out_of_range.
    ASSERT_NE(at, std::string::npos) << c.from;
    changed.replace(at, std::strlen(c.from), c.to);
    // The package stream can be a stub, because the constructor refuses the description before any
    // package data is decrypted.
    const std::string cfb = CompoundFile({{u"EncryptionInfo", changed}, {u"EncryptedPackage", "12345678"}});
    EXPECT_EQ(MessageOf([&] {
                b2x_streamreader st(std::vector<UInt8>(cfb.begin(), cfb.end()));
                OfficeFileDecryptor::Reader r(st);
                OfficeFileDecryptor d(r);
              }),
              c.message)
        << c.to;
  }
  (void)package;
}

TEST(OfficeFileDecryptorTest, VersionsAndShortStreams) {
  // Goes on to DecryptPackage because some of the inputs have a good description and a bad
  // package, which shows only at that step.
  auto refuse = [](const std::string& info, const std::string& package) {
    const std::string cfb = CompoundFile({{u"EncryptionInfo", info}, {u"EncryptedPackage", package}});
    return MessageOf([&] {
      b2x_streamreader st(std::vector<UInt8>(cfb.begin(), cfb.end()));
      OfficeFileDecryptor::Reader r(st);
      OfficeFileDecryptor d(r);
      d.DecryptPackage(r, UString(std::u16string(u"VelvetSweatshop")));
    });
  };
  const std::string unsupported = "The file is encrypted with an unsupported version of encryption.";
  // The length of 8 is given because the text has zero bytes; without it the string would end
  // after the first byte.
  EXPECT_EQ(refuse(std::string("\x03\x00\x03\x00\x00\x00\x00\x00", 8), ""), unsupported);
  EXPECT_EQ(refuse(std::string("\x01\x00\x01\x00\x00\x00\x00\x00", 8), ""), unsupported);
  const std::string incorrect = "The file is encrypted with incorrect encryption info.";
  // A header size below its fixed fields, and one beyond the stream.
  EXPECT_EQ(refuse(std::string("\x04\x00\x02\x00\x24\x00\x00\x00\x10\x00\x00\x00", 12) + std::string(200, '\0'), ""),
            incorrect);
  // The size of 0xFFFF is 65535, while the stream has 212 bytes in all.
  EXPECT_EQ(refuse(std::string("\x04\x00\x02\x00\x24\x00\x00\x00\xff\xff\x00\x00", 12) + std::string(200, '\0'), ""),
            incorrect);
  const std::string standard = ReadFile(kEncryptedDir + std::string("standard-aes128-default.docx"));
  b2x_streamreader stream(std::vector<UInt8>(standard.begin(), standard.end()));
  OfficeFileDecryptor::Reader reader(stream);
  std::shared_ptr<b2xtranslator::StructuredStorage::Reader::VirtualStream> s = reader.GetStream(UString(u"\\EncryptionInfo"));
  const std::vector<UInt8> raw = s->ReadBytes(static_cast<Int32>(s->getLength64()));
  const std::string info(raw.begin(), raw.end());
  // Package streams shorter than their size field, not whole blocks, or
  // declaring more than they hold.
  EXPECT_EQ(refuse(info, "1234"), incorrect);
  // 15 bytes do not fill a 16-byte cipher block, so the data is refused even though it covers the
  // declared 5.
  EXPECT_EQ(refuse(info, std::string("\x05\0\0\0\0\0\0\0", 8) + std::string(15, 'x')), incorrect);
  // Declares 0x40, or 64, bytes with only 16 present.
  EXPECT_EQ(refuse(info, std::string("\x40\0\0\0\0\0\0\0", 8) + std::string(16, 'x')), incorrect);
  // Declaring less than is present is normal: 5 real bytes take up one block of 16, and the other
  // 11 are filler.
  EXPECT_EQ(refuse(info, std::string("\x05\0\0\0\0\0\0\0", 8) + std::string(16, 'x')), "<no exception>");
}

TEST(OfficeFileDecryptorTest, KeyOfASha1HashIsPaddedForAes256) {
  const std::string agile = ReadFile(kEncryptedDir + std::string("agile-sha1-aes256.docx"));
  b2x_streamreader stream(std::vector<UInt8>(agile.begin(), agile.end()));
  OfficeFileDecryptor::Reader reader(stream);
  OfficeFileDecryptor d(reader);
  // The second argument is an arbitrary block key; the length and the padding checked below do not
  // depend on it.
  const std::vector<UInt8> key = d.DeriveKey(UString(std::u16string(u"secret")), {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(key.size(), 32u);
  // SHA-1 gives 20 bytes and AES-256 needs 32, so positions 20 to 31 are filled with 0x36. Other
  // filler would produce a different key and the file would not open.
  for (size_t i = 20; i < 32; ++i) EXPECT_EQ(key[i], 0x36) << i;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
