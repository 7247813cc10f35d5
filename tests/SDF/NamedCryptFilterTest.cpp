// A file whose streams use two different crypt filters: the document's
// default (AESV2, from qpdf) and a second, RC4 one, added by an incremental
// update that names it from the stream's Crypt filter.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "Common/Crypto/MD5.h"
#include "Common/Crypto/RC4.h"
#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/MappedFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {
namespace {

// Runs a shell command and returns its output, with stderr mixed in so that a failed check can
// show the tool's message. status is the exit code, or -1 if the command could not be started or
// did not exit normally.
std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives a wait status and not the exit code, hence the macros below. The output was read
  // to its end first, so the command can't block on a full pipe.
  const int raw = pclose(p);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// A file that can't be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A small PDF file with one page whose content stream is `content`.
std::string PlainPdf(const std::string& content) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the text is appended, because the xref table must point at the
    // first byte of "N 0 obj". Element i becomes object i + 1.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    // An xref entry is exactly 20 bytes long; the extra one is for the terminating zero.
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::vector<UChar> FromHex(const std::string& hex) {
  std::vector<UChar> bytes;
  // Takes two digits at a time and ignores an odd last one. The caller's pattern supplies 32
  // digits, which give the 16-byte key.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<UChar>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The object's data encrypted by an RC4 crypt filter (V2) of a 16-byte file key.
std::string Rc4ForObject(const std::vector<UChar>& file_key, UInt32 num, const std::string& plain) {
  // The object key is the MD5 of the file key, the low three bytes of the object number with the
  // lowest first, and two bytes of generation, here 0. For object 6 the file key is followed by 06
  // 00 00 00 00. With a 16-byte file key the whole digest is used.
  std::vector<UChar> seed = file_key;
  for (int i = 0; i < 3; ++i) seed.push_back(static_cast<UChar>(num >> (8 * i)));
  seed.push_back(0);
  seed.push_back(0);
  UChar key[16];
  Crypto::MD5Digest(seed.data(), seed.size(), key);
  // Copied only to get the right size, since RC4 keeps the length; each byte is then overwritten.
  std::string out = plain;
  Crypto::RC4 rc4(key, 16);
  rc4.Process(reinterpret_cast<const UChar*>(plain.data()), reinterpret_cast<UChar*>(out.data()),
              out.size());
  return out;
}

std::string Decoded(SDFDoc& doc, UInt32 num) {
  Indirect* obj = doc.GetObj(num);
  // Must outlive the reader, which works on it by reference.
  std::unique_ptr<Filters::Filter> filter = obj->GetDecodedStream();
  Filters::FilterReader reader(*filter);
  std::string text;
  char buf[256];
  while (UInt32 n = reader.Read(reinterpret_cast<UChar*>(buf), sizeof buf)) text.append(buf, n);
  return text;
}

TEST(NamedCryptFilterTest, StreamsDecryptThroughTheFilterTheyName) {
  int status = 0;
  RunCommand("qpdf --version", status);
  if (status != 0) GTEST_SKIP() << "qpdf is not installed";

  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/kyv_cryptf_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // qpdf reads it.
  std::ofstream(dir + "/plain.pdf", std::ios::binary) << PlainPdf("default filter text");
  RunCommand("qpdf --encrypt u o 128 --use-aes=y -- " + dir + "/plain.pdf " + dir + "/aes.pdf", status);
  ASSERT_EQ(status, 0);
  // Kept in a named variable because match holds iterators into this string.
  const std::string shown = RunCommand(
      "qpdf --show-encryption --show-encryption-key --password=u " + dir + "/aes.pdf", status);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(shown, match, std::regex("Encryption key = ([0-9a-f]{32})")))
      << shown;
  const std::vector<UChar> file_key = FromHex(match[1]);

  std::string pdf = ReadText(dir + "/aes.pdf");
  ASSERT_TRUE(std::regex_search(pdf, match, std::regex("/Encrypt (\\d+) 0 R")));
  const int encrypt_num = std::stoi(match[1]);
  ASSERT_TRUE(std::regex_search(pdf, match, std::regex("/ID \\[[^\\]]*\\]")));
  // The update repeats the ID unchanged, since its first part enters into the file key; another
  // value would make the password fail.
  const std::string id = match[0];
  const size_t prev = pdf.rfind("startxref");
  ASSERT_NE(prev, std::string::npos);
  // 10 skips the nine letters of "startxref" and the line end after it.
  const std::string prev_xref = std::to_string(std::stoul(pdf.substr(prev + 10)));
  const std::string obj_head = std::to_string(encrypt_num) + " 0 obj";
  const size_t dict_at = pdf.find(obj_head);
  ASSERT_NE(dict_at, std::string::npos);
  // The text between "N 0 obj" and "endobj" can be reused as it is, because strings in the Encrypt
  // dictionary are not themselves encrypted.
  std::string encrypt =
      pdf.substr(dict_at + obj_head.size(), pdf.find("endobj", dict_at) - dict_at - obj_head.size());
  const size_t cf = encrypt.find("/CF <<");
  ASSERT_NE(cf, std::string::npos);
  // 6 is the length of "/CF <<", so the new filter becomes the first entry and the existing one
  // stays in place as the default.
  encrypt.insert(cf + 6, " /RC4CF << /CFM /V2 /Length 16 /AuthEvent /DocOpen >>");

  // The update: the Encrypt dictionary with both filters, a stream of the
  // second filter and one that names a filter CF does not have.
  const std::string second = "text of the second filter";
  std::vector<std::pair<int, size_t>> offsets;
  std::string update;
  // Records where each object will stand once update is joined to pdf. This holds only while pdf
  // stays unchanged, so pdf is extended after the last call.
  auto add = [&](int num, const std::string& body) {
    offsets.push_back({num, pdf.size() + update.size()});
    update += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(encrypt_num, encrypt);
  // The number given here must match the one the stream is added under, as it is part of the key.
  const std::string cipher = Rc4ForObject(file_key, 6, second);
  add(6, "<< /Length " + std::to_string(cipher.size()) +
             " /Filter /Crypt /DecodeParms << /Name /RC4CF >> >>\nstream\n" + cipher +
             "\nendstream");
  add(7, "<< /Length 4 /Filter [/Crypt] /DecodeParms [<< /Name /Missing >>] >>\nstream\nabcd"
         "\nendstream");
  const size_t xref = pdf.size() + update.size();
  update += "xref\n";
  // Each object gets its own subsection of one entry, so the numbers need not be consecutive.
  for (const auto& entry : offsets) {
    char line[40];
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", entry.first, entry.second);
    update += line;
  }
  // Prev leads to the old table, where the page objects are still found, while the Encrypt number
  // now resolves to the new dictionary. Size is the highest object number, 7, plus one.
  update += "trailer\n<< /Size 8 /Root 1 0 R /Encrypt " + std::to_string(encrypt_num) + " 0 R " +
            id + " /Prev " + prev_xref + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  pdf += update;
  const std::string path = dir + "/two_filters.pdf";
  std::ofstream(path, std::ios::binary) << pdf;

  RefPtr<SDFDoc> doc(new SDFDoc(
      std::make_unique<Filters::MappedFile>(UString(StringRef(path.c_str()))), true, 0));
  // Must come before any decoding, because both filters work from the file key that the password
  // yields.
  ASSERT_TRUE(doc->GetImpl()->InitStdSecurityHandler(UString(StringRef("u"))));
  EXPECT_EQ(Decoded(*doc, 4), "default filter text");
  EXPECT_EQ(Decoded(*doc, 6), second);
  // The document opens in spite of the unknown filter name; the error is expected only when that
  // stream is decoded.
  try {
    Decoded(*doc, 7);
    ADD_FAILURE() << "no error for a crypt filter that does not exist";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(),
                 "Crypt filter Missing is not defined in the document's CF dictionary");
  }
  // rmdir removes only an empty directory, so the three files go first.
  std::remove(path.c_str());
  std::remove((dir + "/plain.pdf").c_str());
  std::remove((dir + "/aes.pdf").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
