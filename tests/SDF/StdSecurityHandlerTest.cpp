/*
 * Tests the standard PDF security handler from two sides. PDFs encrypted by the qpdf tool are
 * reopened with their passwords, and dictionaries produced by the writer here are opened, edited
 * or damaged in memory. Both sides pass through DocSecurity, which installs a handler on the
 * document when the password fits; strings and streams are then read back and compared with the
 * known plain text. The remaining tests drive the handlers directly for key lengths, padding,
 * permissions, cloning and password retries. The qpdf tests share one temporary directory and skip
 * themselves when it was not made.
 */
#include "SDF/StdSecurityHandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "Common/Crypto/AES.h"
#include "Common/RefPtr.h"
#include "Common/UString.h"
#include "Filters/MemoryFilter.h"
#include "ParserTestSupport.h"
#include "SDF/AESV2CryptHandler.h"
#include "SDF/Array.h"
#include "SDF/DefaultSecurityHandler.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/DocSecurity.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityManager.h"
#include "SDF/Str.h"
#include "SDF/V2CryptHandler.h"

namespace kyv {
namespace SDF {
namespace {

using Bytes = std::vector<UInt8>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Size() gives the number of bytes ready at Begin(), and zero is taken as the end of the data.
// Each chunk must be consumed before the next Size() call, or the loop would see the same bytes
// for ever.
std::string Drain(Filters::Filter& f) {
  std::string out;
  while (UInt32 n = f.Size()) {
    out.append(reinterpret_cast<const char*>(f.Begin()), n);
    f.Consume(n);
  }
  return out;
}

// Takes ownership, so the filter chain is destroyed on return; the result is a copy and does not
// point into the filter's buffer.
std::string ReadStream(std::unique_ptr<Filters::Filter> f) { return Drain(*f); }

// ---------------------------------------------------------------------------
// Files encrypted by an independent tool, read end to end: the object parser
// decrypts strings, the stream layer decrypts (and inflates) streams.

const char kTitle[] = "Secret title (with parentheses) and more than sixteen bytes";
const char kContent[] = "BT /F1 12 Tf 10 10 Td (Hello, encrypted world) Tj ET";

// Builds a one-page PDF whose cross-reference offsets are right by construction, because each
// offset is the length of the text just before its object is appended. The header takes 9 bytes,
// so object 1 gets the entry 0000000009. Object numbers follow the order of the vector: adding one
// means updating the counts of 6 and the references in the trailer.
std::string PlainPdf() {
  const std::string content = kContent;
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Title (Secret title \\(with parentheses\\) and more than sixteen bytes) >>",
  };
  std::string text = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = text.size();
  text += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // A classic table entry is exactly 20 bytes, end of line included: 10 digits, space, 5 digits,
    // space, the letter, space and newline. Readers may seek by that width, so the space before
    // the newline has to stay.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    text += line;
  }
  text += "trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n";
  return text;
}

// Reads two digits per byte and drops an odd last digit: "4a7" gives the single byte 0x4a. Writing
// the test as i + 1 < size also keeps an empty string from wrapping the unsigned size around.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(UInt8(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A document over a classic-table file: the table's entries, and a trailer
// built from the trailer's references and its first identifier.
class EncryptedFile {
public:
  explicit EncryptedFile(const std::string& text) : m_file(text) {
    // The last startxref is the one in force. Adding 9 skips the keyword itself, and stoul skips
    // the line break before the number. Just one subsection is read from there, so the file must
    // have a single table with one run of object numbers.
    const size_t startxref = text.rfind("startxref");
    std::istringstream in(text.substr(std::stoul(text.substr(startxref + 9))));
    std::string keyword;
    UInt32 first = 0, count = 0;
    in >> keyword >> first >> count;
    for (UInt32 i = 0; i < count; ++i) {
      std::string offset, gen, kind;
      in >> offset >> gen >> kind;
      // Free entries (kind f) name no object, and number 0 is kept back because its entry takes
      // the trailer dictionary below.
      if (kind == "n" && first + i > 0)
        m_file.SetEntry(first + i, std::stoull(offset), UInt16(std::stoul(gen)));
    }
    const std::string trailer = text.substr(text.rfind("trailer"));
    auto* dict = new Dict();
    for (const char* key : {"Root", "Info", "Encrypt"}) {
      // The match holds iterators into the searched string, so trailer has to be a named string
      // that outlives it. A key that is absent is left out of the dictionary, as Encrypt would be
      // for a plain file.
      std::smatch m;
      if (std::regex_search(trailer, m, std::regex(std::string("/") + key + " (\\d+) 0 R")))
        dict->Put(key, m_file.Impl()->GetObj(UInt32(std::stoul(m[1]))));
    }
    std::smatch m;
    // The first identifier is hashed into the file key for revisions 2 to 4, so without it the
    // right password would be refused there. Revisions 5 and 6 do not use it.
    if (std::regex_search(trailer, m, std::regex("/ID \\[ *<([0-9a-fA-F]+)>"))) {
      const Bytes id = FromHex(m[1]);
      Obj* ids = dict->PutArray("ID");
      ids->PushBackString(reinterpret_cast<const char*>(id.data()), UInt32(id.size()));
    }
    // Placed last, once the dictionary is filled; Title and Open then find Info and Encrypt
    // through it.
    m_file.Impl()->m_xref.Find(0)->SetRefObj(dict, true);
  }

  DocImpl& Impl() { return *m_file.Impl(); }
  // m_initialised is handed over to be set on success, and the tests check that it stays false
  // after a wrong password.
  bool Open(const std::string& password) {
    return DocSecurity::InitStdSecurityHandler(Impl(), m_initialised,
                                               UString(StringRef(password.c_str())));
  }
  std::string Title() {
    Obj* title = Impl().GetTrailer()->FindObj("Info")->FindObj("Title");
    return std::string(reinterpret_cast<const char*>(title->GetBuffer()), size_t(title->Size()));
  }
  // Reads the first page only, which is enough because PlainPdf has a single one.
  std::string Content() {
    Obj* page = Impl().GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(0);
    return ReadStream(page->FindObj("Contents")->GetDecodedStream());
  }
  bool m_initialised = false;

private:
  parsertest::FileDoc m_file;
};

// Runs qpdf once per encryption wanted, on a plain file written once for the whole suite. s_dir
// doubles as the availability flag: it stays empty if the tool does not run or the directory
// cannot be made, and each test checks it before doing anything else.
class QpdfKnownAnswerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (std::system("qpdf --version > /dev/null 2>&1") != 0) return;
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char dir[] = "/tmp/kyv-security-XXXXXX";
    if (!mkdtemp(dir)) return;
    s_dir = dir;
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before qpdf reads it.
    std::ofstream(s_dir + "/plain.pdf", std::ios::binary) << PlainPdf();
  }
  static void TearDownTestSuite() {
    if (!s_dir.empty()) std::system(("rm -rf '" + s_dir + "'").c_str());
  }

  // The plain file encrypted with user password "user" and owner password
  // "owner" by the tool with `options`.
  std::string Encrypt(const std::string& name, const std::string& options) {
    // The same name overwrites the earlier output. That does no harm, since the whole file is
    // returned in memory.
    const std::string out = s_dir + "/" + name + ".pdf";
    // Recent qpdf versions refuse to write RC4 files without --allow-weak-crypto. Disabling object
    // streams makes the tool write a classic cross-reference table, the only kind EncryptedFile
    // can read. The bare -- ends the encryption options.
    const std::string cmd = "qpdf --allow-weak-crypto --encrypt user owner " + options +
                            " -- --object-streams=disable '" + s_dir + "/plain.pdf' '" + out +
                            "' > /dev/null 2>&1";
    // A failed run is recorded but does not stop the function, which may then return an empty
    // string; callers that would be confused by that assert on it.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static std::string s_dir;
};

std::string QpdfKnownAnswerTest::s_dir;

TEST_F(QpdfKnownAnswerTest, DecryptsEveryRevisionAndMethod) {
  if (s_dir.empty()) GTEST_SKIP() << "qpdf is not installed";
  struct Case {
    const char* name;
    const char* options;
    Int32 revision;
  } cases[] = {
      {"rc4-40", "40", 2},
      {"rc4-128", "128 --use-aes=n", 3},
      {"aesv2", "128 --use-aes=y", 4},
      {"aesv3-r5", "256 --force-R5", 5},
      {"aesv3-r6", "256", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Encrypt(c.name, c.options);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.find(kContent), std::string::npos);  // really encrypted
    for (const char* password : {"user", "owner"}) {
      SCOPED_TRACE(password);
      // A fresh document for each password, so the handler installed by the first cannot help the
      // second.
      EncryptedFile file(text);
      ASSERT_TRUE(file.Open(password));
      EXPECT_TRUE(file.m_initialised);
      auto* handler = dynamic_cast<StdSecurityHandler*>(file.Impl().GetSecurityHandler());
      ASSERT_NE(handler, nullptr);
      EXPECT_EQ(handler->GetRevision(), c.revision);
      // Both passwords decrypt the same content; what differs is that only the owner password
      // gives owner access.
      EXPECT_EQ(handler->HasOwnerAccess(), std::string(password) == "owner");
      EXPECT_EQ(file.Title(), kTitle);
      EXPECT_EQ(file.Content(), kContent);
    }
    // A wrong password changes nothing; the right one still opens.
    EncryptedFile file(text);
    EXPECT_FALSE(file.Open("wrong"));
    EXPECT_FALSE(file.m_initialised);
    EXPECT_EQ(file.Impl().GetInputSecurityHandler(), nullptr);
    bool flag = false;
    // No password is supplied here and the user password is not empty, so both calls must fail.
    // The next Open works on the same object and shows that none of the failed attempts left
    // anything behind.
    EXPECT_FALSE(DocSecurity::InitSecurityHandler(file.Impl(), flag, nullptr, true));
    EXPECT_FALSE(DocSecurity::InitSecurityHandler(file.Impl(), flag, nullptr, false));
    EXPECT_TRUE(file.Open("user"));
    EXPECT_EQ(file.Title(), kTitle);
  }
}

// The same files through the document's own opening: the cross-reference
// reader finds the objects, the password installs the handlers.
TEST_F(QpdfKnownAnswerTest, OpenedDocumentsDecryptAfterThePassword) {
  if (s_dir.empty()) GTEST_SKIP() << "qpdf is not installed";
  for (const char* options : {"40", "128 --use-aes=n", "128 --use-aes=y", "256 --force-R5", "256"}) {
    SCOPED_TRACE(options);
    const std::string text = Encrypt("opened", options);
    RefPtr<SDFDoc> doc(new SDFDoc(text.data(), UInt32(text.size())));
    DocImpl& impl = *doc->GetImpl();
    // Loading the bytes does not unlock an encrypted document; that takes a password that fits.
    EXPECT_FALSE(impl.IsSecurityInitialised());
    bool initialised = false;
    EXPECT_FALSE(DocSecurity::InitStdSecurityHandler(impl, initialised, UString(StringRef("bad"))));
    ASSERT_TRUE(DocSecurity::InitStdSecurityHandler(impl, initialised, UString(StringRef("user"))));
    Obj* title = impl.GetTrailer()->FindObj("Info")->FindObj("Title");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title->GetBuffer()), size_t(title->Size())),
              kTitle);
    Obj* page = impl.GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(0);
    EXPECT_EQ(ReadStream(page->FindObj("Contents")->GetDecodedStream()), kContent);
  }
}

TEST_F(QpdfKnownAnswerTest, EmptyUserPasswordOpensSilently) {
  if (s_dir.empty()) GTEST_SKIP() << "qpdf is not installed";
  const std::string out = s_dir + "/empty-user.pdf";
  // The quoted pair '' passes an empty argument through the shell. The 256-bit method is AES, so
  // the weak-crypto switch is not needed.
  ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- --object-streams=disable '" + s_dir +
                         "/plain.pdf' '" + out + "' > /dev/null 2>&1")
                            .c_str()),
            0);
  std::ifstream in(out, std::ios::binary);
  // The braces stand for the end iterator, and they also keep the line from being parsed as a
  // function declaration.
  EncryptedFile file(std::string(std::istreambuf_iterator<char>(in), {}));
  bool flag = false;
  EXPECT_TRUE(DocSecurity::InitSecurityHandler(file.Impl(), flag, nullptr, true));
  EXPECT_TRUE(flag);
  EXPECT_EQ(file.Title(), kTitle);
}

// ---------------------------------------------------------------------------
// Handlers and dictionaries built in code.

// A document encrypted by our own writer with `algorithm`.
struct WrittenDoc {
  // Order matters: passwords and permissions go into the computed entries, so they are set before
  // WriteEncryptDict, and the string is encrypted after it. The value -3904 is 0xFFFFF0C0, which
  // leaves bits 3 to 6 and 9 to 12 clear. The string is sealed as object 7, generation 0; RC4 and
  // 128-bit AES mix both numbers into the key, so tests must decrypt with the same pair.
  explicit WrittenDoc(StdSecurityHandler::Algorithm algorithm, const std::string& user = "user",
                      const std::string& owner = "owner")
      : doc(new SDFDoc()) {
    StdSecurityHandler writer(algorithm);
    writer.SetUserPassword(ToBytes(user));
    writer.SetOwnerPassword(ToBytes(owner));
    writer.SetPermissions(-3904);
    writer.SetDirty(true);
    encrypt = writer.WriteEncryptDict(doc.Get());
    std::vector<UInt8> bytes = ToBytes("a string to hide");
    writer.EncryptString(bytes, 7, 0);
    cipher_string = bytes;
  }
  // Looks the dictionary up in the trailer, where Open reads it, so edits made through this
  // pointer before Open take effect.
  Obj* Encrypt() { return doc->GetImpl()->GetTrailer()->FindObj("Encrypt"); }
  bool Open(const std::string& password) {
    return DocSecurity::InitStdSecurityHandler(*doc->GetImpl(), initialised,
                                               UString(StringRef(password.c_str())));
  }
  SecurityHandler* Input() { return doc->GetImpl()->GetInputSecurityHandler(); }

  RefPtr<SDFDoc> doc;
  Obj* encrypt = nullptr;
  Bytes cipher_string;
  bool initialised = false;
};

TEST(StdSecurityHandlerTest, WrittenDictionariesOpenWithEitherPassword) {
  for (auto algorithm : {StdSecurityHandler::e_RC4_40, StdSecurityHandler::e_RC4_128,
                         StdSecurityHandler::e_AES, StdSecurityHandler::e_AES_256}) {
    SCOPED_TRACE(int(algorithm));
    for (const char* password : {"user", "owner"}) {
      WrittenDoc written(algorithm);
      ASSERT_TRUE(written.Open(password));
      Bytes bytes = written.cipher_string;
      written.Input()->DecryptString(bytes, 7, 0);
      EXPECT_EQ(bytes, ToBytes("a string to hide"));
      // Holds for the owner password as well: printing is refused by the permission bits, not by
      // who opened the file.
      EXPECT_TRUE(written.Input()->GetPermission(SecurityHandler::e_print_basic) == false);
    }
    WrittenDoc written(algorithm);
    EXPECT_FALSE(written.Open("nobody"));
  }
}

TEST(StdSecurityHandlerTest, KeyLengthsFromTheFileAreBounded) {
  // ok tells whether the constructor must accept the pair. Version 1 allows 40 bits only, and
  // version 2 allows 40 to 128, so 32 and 136 fall just outside.
  struct Case {
    Int32 version, bits;
    bool ok;
  } cases[] = {
      {1, 40, true},   {1, 128, false}, {2, 40, true},   {2, 128, true},  {2, 32, false},
      {2, 136, false}, {3, 4096, false}, {2, -8, false}, {0, 40, true},   {0, 1024, false},
      {4, 4096, true},  // the AES key length is fixed, Length is not taken
      {5, 8, true},
  };
  for (const Case& c : cases) {
    SecurityHandlerInfo info;
    info.version = c.version;
    info.key_length_bits = c.bits;
    bool ok = true;
    try {
      StdSecurityHandler handler(info, "Standard");
      // Version 4 gives 16 bytes even though 4096 bits were asked for, and version 5 gives 32
      // bytes even for 8 bits.
      if (c.version == 4) {
        EXPECT_EQ(handler.KeyLengthBytes(), 16);
      }
      if (c.version == 5) {
        EXPECT_EQ(handler.KeyLengthBytes(), 32);
      }
    } catch (const Common::Exception&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok) << c.version << " " << c.bits;
  }
  // A V2 crypt filter takes the Encrypt dictionary's Length only within
  // 40 to 128 bits.
  for (double bits : {256.0, 4096.0, 8.0}) {
    Dict encrypt;
    encrypt.PutNumber("Length", bits);
    V2CryptHandler handler;
    EXPECT_THROW(handler.Initialize(nullptr, &encrypt, nullptr), Common::Exception) << bits;
  }
}

TEST(StdSecurityHandlerTest, LongRC4KeyInTheFileDoesNotOpen) {
  WrittenDoc written(StdSecurityHandler::e_RC4_128);
  // The password is the right one, so the length alone causes the failure. It has to surface as an
  // exception, because a false result is what a wrong password gives.
  written.Encrypt()->PutNumber("Length", 1024);
  // The handler is refused when it is made, before any key is computed.
  EXPECT_THROW(written.Open("user"), Common::Exception);
  EXPECT_FALSE(written.initialised);
  EXPECT_EQ(written.Input(), nullptr);
}

TEST(StdSecurityHandlerTest, MissingCryptFiltersMeanIdentity) {
  const Bytes plain = ToBytes("plain bytes that are not ciphertext at all!!");
  // An empty CF, an absent CF, and StrF/StmF naming a filter CF lacks.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    WrittenDoc written(variant == 2 ? StdSecurityHandler::e_AES_256 : StdSecurityHandler::e_AES);
    Obj* encrypt = written.Encrypt();
    // The edits come after the writer filled the dictionary and before Open reads it. In this
    // variant CF exists but is empty, while StrF and StmF still name a filter.
    if (variant == 0) encrypt->Erase("CF"), encrypt->PutDict("CF");
    if (variant == 1) encrypt->Erase("CF");
    if (variant == 2) encrypt->PutName("StrF", "Missing"), encrypt->PutName("StmF", "Missing");
    ASSERT_TRUE(written.Open(variant == 2 ? "user" : ""));
    Bytes bytes = plain;
    written.Input()->DecryptString(bytes, 3, 0);
    EXPECT_EQ(bytes, plain);
    auto stream = written.Input()->CreateDecryptFilter(
        std::make_unique<Filters::MemoryFilter>(64, true), 3, 0);
    // Getting the name of the source filter back means no decrypting filter was put around it.
    EXPECT_EQ(std::string(stream->GetName()), "MemoryFilter");
  }
}

TEST(StdSecurityHandlerTest, IdentityStringsWithEncryptedStreams) {
  WrittenDoc written(StdSecurityHandler::e_AES);
  // Strings and streams choose their crypt filter separately, through StrF and StmF. Identity is a
  // predefined name that needs no entry in CF.
  written.Encrypt()->PutName("StrF", "Identity");
  ASSERT_TRUE(written.Open("user"));
  Bytes bytes = ToBytes("left as it is");
  written.Input()->DecryptString(bytes, 3, 0);
  EXPECT_EQ(bytes, ToBytes("left as it is"));
  auto stream = written.Input()->CreateDecryptFilter(
      std::make_unique<Filters::MemoryFilter>(64, true), 3, 0);
  EXPECT_EQ(std::string(stream->GetName()), "AESDecryptFilter");
}

// Checks that a string whose last byte is not a valid padding count is returned whole instead of
// being cut or emptied.
TEST(StdSecurityHandlerTest, AESStringWithBadPaddingKeepsItsText) {
  const UInt8 key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  AESV2CryptHandler handler(key);
  // Ciphertext of 32 plain bytes ending in 0 (no valid padding), under the
  // object key of object 5.
  Bytes plain(32);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = UInt8('a' + i % 26);
  plain.back() = 0;
  Bytes sealed = plain;
  handler.EncryptString(sealed, 5, 0);  // adds a whole padding block
  // 16 bytes of initialisation vector, then 32 bytes of text and a full 16-byte padding block,
  // since text that already fills its blocks still gets padded.
  ASSERT_EQ(sealed.size(), 16u + 48u);
  // Drop the padding block: the last plain byte (0) is then the "padding".
  sealed.resize(16 + 32);
  handler.DecryptString(sealed, 5, 0);
  EXPECT_EQ(sealed, plain);
  // Strings that cannot be ciphertext stay as they are.
  for (size_t n : {0u, 16u, 33u}) {
    Bytes short_one(n, 0x41);
    handler.DecryptString(short_one, 5, 0);
    EXPECT_EQ(short_one, Bytes(n, 0x41));
  }
}

TEST(StdSecurityHandlerTest, PermissionWordSignedOrUnsigned) {
  // 4294967292 is 2^32 - 4, the unsigned reading of the bits 0xFFFFFFFC, which are -4 when signed.
  // Files carry either form, and both must end up as -4.
  for (double p : {4294967292.0, -4.0}) {
    WrittenDoc written(StdSecurityHandler::e_RC4_128);
    written.Encrypt()->PutNumber("P", p);
    // P takes part in the key, so the U made for P -3904 no longer fits.
    ASSERT_FALSE(written.Open("user"));
    auto* handler = new StdSecurityHandler(SecurityHandlerInfo{3, 2, 128}, "Standard");
    std::unique_ptr<StdSecurityHandler> owned(handler);
    // Initialised by hand because Open has just refused the password; reading P does not depend on
    // it. With -4 every bit but the lowest two is set, so printing is allowed.
    handler->Initialize(written.doc.Get(), written.Encrypt(), nullptr);
    EXPECT_EQ(handler->GetPermissions(), -4);
    EXPECT_TRUE(handler->Authorize(SecurityHandler::e_print_basic));
  }
}

TEST(StdSecurityHandlerTest, OwnerRightsAndPermissionBits) {
  // With equal passwords the one that opens the file also proves ownership, so owner rights are
  // granted while the passwords count as not distinct.
  WrittenDoc written(StdSecurityHandler::e_AES_256, "same", "same");
  ASSERT_TRUE(written.Open("same"));
  auto* handler = dynamic_cast<StdSecurityHandler*>(written.doc->GetImpl()->GetSecurityHandler());
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->Authorize(SecurityHandler::e_owner_rights));
  EXPECT_FALSE(handler->IsOwnerPasswordDistinct());
  // -3904 keeps bits 7, 8 and 13 to 32: no printing, copying or editing,
  // whoever opened the file.
  EXPECT_FALSE(handler->Authorize(SecurityHandler::e_print_basic));
  EXPECT_FALSE(handler->Authorize(SecurityHandler::e_doc_edit));
  EXPECT_FALSE(handler->Authorize(11));
}

TEST(StdSecurityHandlerTest, CloneOutlivesTheOriginal) {
  WrittenDoc written(StdSecurityHandler::e_AES);
  auto handler = std::make_unique<StdSecurityHandler>(SecurityHandlerInfo{4, 4, 128}, "Standard");
  // The password is stored in advance, and the request for e_doc_open below tests it against the
  // dictionary.
  handler->SetPasswordVector(ToBytes("user"));
  handler->Initialize(written.doc.Get(), written.Encrypt(), nullptr);
  ASSERT_TRUE(handler->GetPermission(SecurityHandler::e_doc_open));
  std::unique_ptr<SecurityHandler> copy = handler->Clone();
  // The original is destroyed before the copy is used, so a crypt handler still pointing at it
  // would be reading freed memory.
  handler.reset();
  // The copy's crypt handlers answer to the copy.
  EXPECT_TRUE(copy->GetPermission(SecurityHandler::e_doc_open));
  Bytes bytes = written.cipher_string;
  copy->DecryptString(bytes, 7, 0);
  EXPECT_EQ(bytes, ToBytes("a string to hide"));
  // The copy reports itself dirty although nothing in this test marked the handler so.
  EXPECT_TRUE(copy->IsDirty());
}

// Global because the callback is a plain function that ignores its argument; a test must reset it
// before counting.
int g_failures = 0;
void CountFailure(void*) { ++g_failures; }

TEST(DefaultSecurityHandlerTest, RetriesWithTheStoredPassword) {
  WrittenDoc written(StdSecurityHandler::e_RC4_128);
  DefaultSecurityHandler handler(SecurityHandlerInfo{3, 2, 128}, "Standard");
  handler.Initialize(written.doc.Get(), written.Encrypt(), nullptr);
  EXPECT_FALSE(handler.GetPermission(SecurityHandler::e_doc_open));  // nothing to retry with
  int user_data = 0;
  handler.SetUserData(&user_data);
  handler.SetCallbacks(nullptr, nullptr, &CountFailure, nullptr, nullptr, nullptr);
  handler.SetStoredPassword(UString(StringRef("wrong")));
  g_failures = 0;
  EXPECT_FALSE(handler.GetPermission(SecurityHandler::e_doc_open));
  // A single permission request tries the stored password three times and reports each failure.
  // The handler is not locked by that: the same object accepts "owner" next.
  EXPECT_EQ(g_failures, 3);
  handler.SetStoredPassword(UString(StringRef("owner")));
  EXPECT_TRUE(handler.GetPermission(SecurityHandler::e_doc_open));
}

TEST(DocSecurityTest, RegistryAndFilterNames) {
  WrittenDoc written(StdSecurityHandler::e_AES);
  bool flag = false;
  // One extra letter is enough to be refused, so the name must match in full and not just by its
  // beginning.
  written.Encrypt()->PutName("Filter", "Standardx");
  EXPECT_THROW(DocSecurity::InitSecurityHandler(*written.doc->GetImpl(), flag, nullptr, false),
               Common::Exception);
  EXPECT_THROW(written.Open("user"), Common::Exception);
  written.Encrypt()->PutName("Filter", "KYV_Custom7");
  EXPECT_THROW(written.Open("user"), Common::Exception);
  EXPECT_THROW(DocSecurity::InitStdSecurityHandler(*written.doc->GetImpl(), flag, "user", 0),
               Common::Exception);
  // Not a dictionary, or no Filter: unencrypted.
  written.Encrypt()->Erase("Filter");
  // Without a Filter there is nothing to authorise, so the call succeeds with no password and sets
  // the flag.
  EXPECT_TRUE(DocSecurity::InitSecurityHandler(*written.doc->GetImpl(), flag, nullptr, false));
  EXPECT_TRUE(flag);
  written.doc->GetImpl()->GetTrailer()->PutNumber("Encrypt", 3);
  flag = false;
  EXPECT_TRUE(written.Open("anything"));
  EXPECT_FALSE(flag);  // the text form leaves the flag alone
}

TEST(DocSecurityTest, BytePasswordAndRevisionOutOfRange) {
  WrittenDoc written(StdSecurityHandler::e_RC4_128);
  bool flag = false;
  // A length of 0 does not mean an empty password, which this document would refuse; "owner" is
  // still read and opens it.
  EXPECT_TRUE(DocSecurity::InitStdSecurityHandler(*written.doc->GetImpl(), flag, "owner", 0));
  EXPECT_TRUE(flag);
  // A revision no handler knows is not a question of the password.
  written.Encrypt()->PutNumber("R", 7);
  flag = false;
  const std::string unreadable = "The document's encryption is not supported or is damaged: Invalid revision number";
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0) {
        DocSecurity::InitStdSecurityHandler(*written.doc->GetImpl(), flag, "owner", 5);
      } else {
        DocSecurity::InitSecurityHandler(*written.doc->GetImpl(), flag, nullptr, false);
      }
      ADD_FAILURE() << "no error on attempt " << attempt;
    } catch (const Common::Exception& e) {
      // The whole message is compared, so changing its wording means changing the string here too.
      EXPECT_EQ(e.GetMessage(), unreadable);
    }
  }
  EXPECT_FALSE(flag);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
