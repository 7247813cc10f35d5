// The binary Office translator's drawing records and package writer:
// reading a 20 MB drawing-record tree, and saving a package of 2,000 XML
// parts, beside python's zipfile storing the same parts in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace {

using namespace kyv;
using namespace kyv::b2xtranslator;
using Bytes = std::vector<UInt8>;

void Put16(Bytes& b, UInt32 v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, UInt32 v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
Bytes Rec(UInt32 version, UInt32 instance, UInt32 type, const Bytes& body) {
  Bytes b;
  Put16(b, (instance << 4) | version);
  Put16(b, type);
  Put32(b, static_cast<UInt32>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A drawing container of group containers of shapes, each shape with its
// record, ten properties and an anchor: about 20 MB in all.
const Bytes& DrawingBlob() {
  static const Bytes blob = [] {
    Bytes shape;
    {
      Bytes sp;
      Put32(sp, 1025);
      Put32(sp, 0xA00);
      Bytes opt;
      for (UInt32 i = 0; i < 10; ++i) {
        Put16(opt, 0x0180 + i);
        Put32(opt, i * 1000);
      }
      Bytes anchor;
      for (UInt32 i = 0; i < 4; ++i) Put32(anchor, i * 100);
      Bytes body = Rec(2, 1, 0xF00A, sp);
      const Bytes o = Rec(3, 10, 0xF00B, opt), a = Rec(0, 0, 0xF010, anchor);
      body.insert(body.end(), o.begin(), o.end());
      body.insert(body.end(), a.begin(), a.end());
      shape = Rec(0xF, 0, 0xF004, body);
    }
    Bytes group;
    for (int i = 0; i < 100; ++i) group.insert(group.end(), shape.begin(), shape.end());
    group = Rec(0xF, 0, 0xF003, group);
    Bytes all;
    while (all.size() < (20u << 20)) all.insert(all.end(), group.begin(), group.end());
    return Rec(0xF, 0, 0xF002, all);
  }();
  return blob;
}

void BM_B2xReadDrawingRecords(benchmark::State& state) {
  const Bytes& blob = DrawingBlob();
  for (auto _ : state) {
    // The reader looks at the blob in place; the top record copies its body
    // once, as it would from a file's stream.
    b2x_streamreader reader(std::make_unique<Filters::ExtBufInputFilter>(blob.data(), static_cast<UInt32>(blob.size())));
    auto record = OfficeDrawing::Record::ReadRecord(reader);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(blob.size()));
}
BENCHMARK(BM_B2xReadDrawingRecords)->Unit(benchmark::kMillisecond);

constexpr int kParts = 2000;

// The XML text of part i: a few hundred bytes to a few KB.
std::string PartText(int i) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld xmlns:p=\"urn:x\">";
  for (int k = 0; k < 10 + i % 40; ++k) text += "<p:sp id=\"" + std::to_string(k) + "\"><p:t>shape text</p:t></p:sp>";
  return text + "</p:sld>";
}

void BM_B2xSavePackage2000Parts(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = OpenXmlLib::PresentationML::PresentationDocument::Create(0);
    auto pres = doc->GetPresentationPart();
    for (int i = 0; i < kParts; ++i) {
      auto slide = pres->AddSlidePart();
      const std::string text = PartText(i);
      slide->GetStream()->WriteRaw(reinterpret_cast<const UInt8*>(text.data()), static_cast<Int32>(text.size()));
    }
    const Bytes bytes = doc->SaveToBytes();
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_B2xSavePackage2000Parts)->Unit(benchmark::kMillisecond);

// python's zipfile storing the same 2,000 parts (and a relationships part and
// content types of the same kind) into memory; the time python measures
// itself, without its start-up.
void BM_B2xPythonZipfile2000Parts(benchmark::State& state) {
  const char* script =
      "import io,time,zipfile\n"
      "def part(i):\n"
      "  t='<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld xmlns:p=\"urn:x\">'\n"
      "  for k in range(10+i%40): t+='<p:sp id=\"%d\"><p:t>shape text</p:t></p:sp>'%k\n"
      "  return t+'</p:sld>'\n"
      "parts=[part(i+1) for i in range(2000)]\n"
      "rels='<Relationships>'+''.join('<Relationship Id=\"rId%d\" Type=\"t\" Target=\"/ppt/slides/slide%d.xml\"/>'%(i+2,i+1) for i in range(2000))+'</Relationships>'\n"
      "t0=time.perf_counter()\n"
      "b=io.BytesIO()\n"
      "z=zipfile.ZipFile(b,'w',zipfile.ZIP_STORED)\n"
      "for i,p in enumerate(parts): z.writestr('ppt/slides/slide%d.xml'%(i+1),p)\n"
      "z.writestr('ppt/_rels/presentation.xml.rels',rels)\n"
      "z.writestr('[Content_Types].xml',rels)\n"
      "z.close()\n"
      "print(time.perf_counter()-t0)\n";
  const std::string path = "/tmp/kyv_b2x_zip_bench.py";
  std::ofstream(path) << script;
  for (auto _ : state) {
    std::FILE* p = ::popen(("python3 " + path).c_str(), "r");
    if (!p) {
      state.SkipWithError("python3 is missing");
      return;
    }
    double seconds = 0;
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_B2xPythonZipfile2000Parts)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
