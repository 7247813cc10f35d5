// Placing new text on a page: texts of 4,000 and 16,000 characters in
// paragraphs of sixty words, set into a box on a blank page, by the library
// and by the command server, and a long run of words inserted into a box's
// paragraph. The work is meant to grow in proportion to the text (chars/s
// about the same for all lengths).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "PDF/Korvane.h"
#include "Qestra/pelmorserver/CommandServer.h"
#include "Qestra/vadrel2/PlaceText.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "tests/support/PdfText.h"

namespace {

using namespace kyv::Qestra;

std::u16string Words(size_t chars) {
  const char16_t* words[] = {u"lorem", u"ipsum", u"dolor", u"sit", u"amet", u"consectetur", u"adipiscing"};
  std::u16string out;
  for (size_t w = 0; out.size() < chars; ++w) {
    out += words[w % 7];
    out += w % 60 == 59 ? u'\n' : u' ';
  }
  out.resize(chars);
  return out;
}

// A blank Letter page written to the path.
void WriteBlankPage(const std::string& path) {
  std::ofstream(path, std::ios::binary) << kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
       "<< /Length 0 >>\nstream\n\nendstream"});
}

void BM_PlaceText(benchmark::State& state) {
  kyv::Korvane::Initialize("");
  xqdInit();
  const std::string path = "/tmp/place_text_bench_" + std::to_string(getpid()) + ".pdf";
  WriteBlankPage(path);
  const std::u16string text = Words(size_t(state.range(0)));
  int64_t chars = 0;
  for (auto _ : state) {
    state.PauseTiming();
    XQDoc* doc = xqDocOpen(path.c_str());
    state.ResumeTiming();
    if (!doc) {
      state.SkipWithError("the blank page does not open");
      break;
    }
    PlaceTextRequest req;
    req.text = text;
    req.fontName = "Helvetica";
    req.fontSize = 10;
    req.anchor = YzvRect{740, 72, 72, 540};
    if (yzvPagePlaceText(doc, &req) != 0) state.SkipWithError("the text was not placed");
    chars += state.range(0);
    state.PauseTiming();
    xqDocFree(doc);
    state.ResumeTiming();
  }
  state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
  std::remove(path.c_str());
}
BENCHMARK(BM_PlaceText)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The command server's Place Text of words in a box of a blank page (6
// point Helvetica, the box 500 by 700 points), the whole command file run
// each time: its time over 16,000 characters is meant to be about four
// times that over 4,000, and so on to 256,000.
void BM_ServerPlaceText(benchmark::State& state) {
  kyv::Korvane::Initialize("");
  xqdInit();
  const std::string path = "/tmp/server_place_text_bench_" + std::to_string(getpid()) + ".pdf";
  WriteBlankPage(path);
  std::string words;
  for (char16_t c : Words(size_t(state.range(0)))) words += char(c);
  const std::string commands = "<PelmorServer><Input><File>" + path +
                               "</File></Input><Commands><Command Name=\"Place Text\">"
                               "<Rect><Left>50</Left><Top>750</Top><Right>550</Right><Bottom>50</Bottom></Rect>"
                               "<Contents>" + words +
                               "</Contents><FontName>Helvetica</FontName><Size>6</Size></Command></Commands>"
                               "</PelmorServer>";
  kyv::Qestra::ServerSettings settings;
  settings.root = "/";
  int64_t chars = 0;
  for (auto _ : state) {
    const kyv::Qestra::ServerRun run = kyv::Qestra::RunCommandText(commands, settings);
    if (run.status != 0 || run.results.find("<Status>Error") != std::string::npos) {
      state.SkipWithError("the text was not placed");
      break;
    }
    chars += state.range(0);
  }
  state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
  std::remove(path.c_str());
}
BENCHMARK(BM_ServerPlaceText)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Arg(256000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The command server's Insert Text of a long run of words into a paragraph
// of a small box on a page (11 point Helvetica), and the save, which reads
// the page again with the box's lines held past its foot: 100,000 and
// 400,000 characters. Meant to grow with the text: the time of the larger
// about four times the smaller's, not sixteen.
void BM_ServerInsertLongParagraph(benchmark::State& state) {
  kyv::Korvane::Initialize("");
  xqdInit();
  const std::string stem = "/tmp/server_insert_long_bench_" + std::to_string(getpid());
  const std::string in = stem + ".pdf", out = stem + "_out.pdf";
  const std::string content =
      "BT /F1 11 Tf 56 720 Td (Saturday the fourteenth of June, from ten in the morning until four in the) Tj "
      "0 -13 Td (afternoon, with tours of the beds every hour.) Tj ET";
  std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  kyv::Qestra::ServerSettings settings;
  settings.root = "/";
  const std::string head = "<PelmorServer><Input><File>" + in +
                           "</File></Input><Commands><Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const kyv::Qestra::ServerRun listed = kyv::Qestra::RunCommandText(head + "</Commands></PelmorServer>", settings);
  const std::string key = "Subtype=\"Text\" OID=\"";
  const size_t at = listed.results.find(key);
  if (listed.status != 0 || at == std::string::npos) {
    state.SkipWithError("the page's box was not listed");
    return;
  }
  const std::string oid = listed.results.substr(at + key.size(), listed.results.find('"', at + key.size()) - at - key.size());
  std::string words;
  while (words.size() < size_t(state.range(0))) words += "word ";
  const std::string commands = head + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"3\"><Text>" + words +
                               "</Text></Command><Command Name=\"SavePDF\"><File>" + out +
                               "</File></Command></Commands></PelmorServer>";
  int64_t chars = 0;
  for (auto _ : state) {
    const kyv::Qestra::ServerRun run = kyv::Qestra::RunCommandText(commands, settings);
    if (run.status != 0 || run.results.find("<Status>Error") != std::string::npos) {
      state.SkipWithError("the text was not inserted and saved");
      break;
    }
    chars += state.range(0);
  }
  state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
  std::remove(in.c_str());
  std::remove(out.c_str());
}
BENCHMARK(BM_ServerInsertLongParagraph)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
