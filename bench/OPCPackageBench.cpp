// Opening and saving a 200-part package, and the agile key derivation of an
// encrypted document (SHA-512, 100,000 spins, as Office writes them), each
// against its python peer in the same run: zipfile reading and rewriting the
// same archive, and msoffcrypto-tool deriving the same kind of key. The peer
// cases time inside python (bench/scripts/opc_peers.py), so the interpreter's
// start is not counted, in process CPU time (the machine may be shared), and
// are skipped when python or the tool is missing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/OfficeFileDecryptor.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace {

using namespace kyv;

constexpr int kParts = 200;
const std::string kPeers = std::string(KYV_SOURCE_DIR) + "/bench/scripts/opc_peers.py";

// Copies the bytes into a memory filter and turns that filter round for reading, so each call
// gives an independent stream at the cost of one copy. The capacity is one byte above the size, so
// an empty string still asks for a non-zero buffer.
std::unique_ptr<Filters::Filter> StreamOf(const std::string& bytes) {
  // The inner scope destroys the writer before SetAsInputFilter, so no writer is still attached
  // when the filter changes direction.
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size() + 1), false);
  {
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
  }
  mem->SetAsInputFilter();
  return mem;
}

std::string Saved(OPC::Package& p) {
  Filters::MemoryFilter sink(1 << 16, false);
  {
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  // The length comes from the written size, not from a terminator, because a zip archive holds
  // zero bytes. The copy is needed since the sink dies on return.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// A presentation-like package: slides with text, each related to a picture.
const std::string& PackageBytes() {
  // Built once, on the first call, and then shared, so the package case and the zipfile case work
  // on the same archive. Both call it before their timed work, which keeps the building out of the
  // results.
  static const std::string bytes = [] {
    OPC::Package p;
    OPC::Part* main = p.GetRelationships()->CreateRelatedPart(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
        "ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", 1);
    // 17 is the length of the literal without its terminator.
    main->SetBytes("<p:presentation/>", 17);
    // i runs from 1 to 99: with the main part that makes 1 + 99 + 99 = 199 parts created here.
    for (int i = 1; i < kParts / 2; ++i) {
      std::string slide = "<p:sld>";
      for (int k = 0; k < 60; ++k) slide += "<a:t>Slide " + std::to_string(i) + " line " + std::to_string(k) + "</a:t>";
      slide += "</p:sld>";
      // Targets are relative to the part that owns the relationship: from ppt/presentation.xml,
      // slides/slide1.xml is ppt/slides/slide1.xml, and from there ../media/image1.png is
      // ppt/media/image1.png.
      OPC::Part* part = main->GetRelationships()->CreateRelatedPart(
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide",
          "slides/slide" + std::to_string(i) + ".xml", "application/vnd.openxmlformats-officedocument.presentationml.slide+xml", 1);
      part->SetBytes(slide.data(), slide.size());
      std::string pixels(3000, '\0');
      // The bytes step by 31 modulo 256, so the pattern repeats every 256 bytes and still
      // compresses. Picture 1 starts 1, 32, 63; as i stays below 256, no two pictures are equal.
      for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<char>((k * 31 + static_cast<size_t>(i)) & 0xFF);
      OPC::Part* image = part->GetRelationships()->CreateRelatedPart(
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
          "../media/image" + std::to_string(i) + ".png", "", 1);
      image->SetBytes(pixels.data(), pixels.size());
    }
    return Saved(p);
  }();
  return bytes;
}

// The python peer's seconds per operation, or a negative value.
double RunPeer(const std::string& args) {
  FILE* p = popen(("/usr/bin/python3 " + kPeers + " " + args + " 2>/dev/null").c_str(), "r");
  // A missing interpreter does not end here: the shell itself starts, then exits with a non-zero
  // status, which the test of rc below turns into -1.
  if (!p) return -1;
  char buf[256] = {};
  // Reading one byte less than the zeroed buffer holds leaves a terminator for atof.
  const size_t got = fread(buf, 1, sizeof buf - 1, p);
  const int rc = pclose(p);
  return rc == 0 && got > 0 ? std::atof(buf) : -1;
}

void BM_OPCOpenAndSave(benchmark::State& state) {
  const std::string& bytes = PackageBytes();
  size_t parts = 0;
  for (auto _ : state) {
    // The copy made by StreamOf is inside the timed loop, along with the opening and the saving.
    OPC::Package p(StreamOf(bytes), nullptr);
    parts = p.GetParts().size();
    benchmark::DoNotOptimize(Saved(p));
  }
  state.counters["parts"] = static_cast<double>(parts);
}
BENCHMARK(BM_OPCOpenAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PythonZipfileOpenAndSave(benchmark::State& state) {
  // The process id keeps two runs at the same time from sharing a file.
  const std::string path = "/tmp/kyv_opc_bench_" + std::to_string(::getpid()) + ".zip";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(PackageBytes().data(), 1, PackageBytes().size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    const double seconds = RunPeer("zip " + path + " 20");
    if (seconds < 0) {
      state.SkipWithError("python3 could not run the peer: skipped");
      // SkipWithError does not leave the loop by itself. A break, not a return, lets the file
      // still be removed below.
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::remove(path.c_str());
}
// The iteration count is fixed because only the time the peer reports is counted; otherwise the
// library would go on starting python until those short times added up to its minimum.
BENCHMARK(BM_PythonZipfileOpenAndSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// An agile description with Office's own parameters; only the derivation is timed.
std::string AgileCompoundFile() {
  // The base64 lengths must agree with the declared sizes: 86 characters and two pads decode to 64
  // bytes, the hashSize, and 43 and one pad to 32 bytes, the 256 keyBits.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
      "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<keyData saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
      "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue=\"AAECAwQFBgcICQoLDA0ODw==\"/>"
      "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<p:encryptedKey spinCount=\"100000\" saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" "
      "cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" "
      "saltValue=\"AAECAwQFBgcICQoLDA0ODw==\" encryptedVerifierHashInput=\"AAAAAAAAAAAAAAAAAAAAAA==\" "
      "encryptedVerifierHashValue=\"" + std::string(86, 'A') + "==\" "
      "encryptedKeyValue=\"" + std::string(43, 'A') + "=\"/></keyEncryptor></keyEncryptors></encryption>";
  // The explicit length is needed because the header contains zero bytes; without it the string
  // would end after the first byte. The XML follows directly at offset 8.
  std::string info("\x04\x00\x04\x00\x40\x00\x00\x00", 8);
  info += xml;
  b2xtranslator::StructuredStorage::Writer::StructuredStorageWriter writer;
  auto stream = [](const std::string& s) {
    return std::make_shared<b2x_streamreader>(std::vector<UInt8>(s.begin(), s.end()));
  };
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(UString(std::u16string(u"EncryptionInfo")), stream(info));
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(UString(std::u16string(u"EncryptedPackage")),
                                                          stream(std::string(24, '\0')));
  b2x_streamwriter target;
  writer.write(target);
  Filters::Filter* f = target.GetFilterImpl();
  // The filter has just been written to, so it is rewound before ReadAll.
  f->Seek(0, Filters::e_begin);
  Filters::FilterReader r(f);
  std::vector<UInt8> out;
  r.ReadAll(out);
  return std::string(out.begin(), out.end());
}

void BM_AgileKeyDerivation(benchmark::State& state) {
  const std::string cfb = AgileCompoundFile();
  // The stream, the reader and the decryptor are each built on the one before, so this order also
  // destroys them in reverse. All the parsing happens before the loop.
  b2x_streamreader stream(std::vector<UInt8>(cfb.begin(), cfb.end()));
  OOXML::OfficeFileDecryptor::Reader reader(stream);
  OOXML::OfficeFileDecryptor decryptor(reader);
  const UString password(std::u16string(u"password"));
  const std::vector<UInt8> block = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
  for (auto _ : state) benchmark::DoNotOptimize(decryptor.DeriveKey(password, block));
  // Read back from the decryptor, so the report shows the count taken from the description, 100000
  // here.
  state.counters["spins"] = decryptor.SpinCount();
}
BENCHMARK(BM_AgileKeyDerivation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MsoffcryptoKeyDerivation(benchmark::State& state) {
  for (auto _ : state) {
    // The salt and the spin count repeat saltValue and spinCount of AgileCompoundFile; change them
    // together, or the two cases no longer do comparable work.
    const double seconds = RunPeer("derive AAECAwQFBgcICQoLDA0ODw== 100000 2");
    if (seconds < 0) {
      state.SkipWithError("python3-msoffcrypto-tool is not installed: the peer case is skipped");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_MsoffcryptoKeyDerivation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
