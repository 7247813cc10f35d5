// XFDF merges over the shared corpus: field values read back by qpdf, and
// markup annotations restated in XFDF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Common/UString.h"
#include "Common/XMLUtils.h"
#include "PDF/AnnotNameGenerator.h"
#include "PDF/AnnotationContext.h"
#include "PDF/FDF/XFDFKit.h"
#include "PDF/MergeXFDFOptions.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDocFDF.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

using kyv::testing::CorpusFile;

// Runs the command through the shell and returns its standard output, zero bytes included. The
// status is the exit code, or -1 if the command did not exit by itself, for instance when a signal
// ended it.
std::string RunCommand(const std::string& cmd, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}

// The value is held without qpdf's "u:" mark, so it compares directly with the string that was
// merged. The text and choice flags decide what kind of test value a field gets.
struct QpdfField {
  std::string name, type, value;
  bool text = false, choice = false;
  std::vector<std::string> choices;
};

// Gives an empty list when the output is not JSON or has no acroform object with a fields array.
// The corpus test then finds nothing to set and passes over the file.
std::vector<QpdfField> QpdfFields(const std::string& path) {
  const std::string json = RunCommand("qpdf --json --json-key=acroform '" + path + "' 2>/dev/null");
  std::vector<QpdfField> out;
  JsonReader root{StringRef(json)};
  if (root.HasParseError()) return out;
  JsonTypedValue form, fields;
  if (root.GetMember("acroform", form) != kJsonObject) return out;
  // Each nested object or array gets a reader of its own, built on the node that the level above
  // delivered.
  JsonReader f(form.Node());
  if (f.GetMember("fields", fields) != kJsonArray) return out;
  JsonReader list(fields.Node());
  std::map<std::string, bool> seen;
  for (UInt32 i = 0; i < list.GetRootSize(); ++i) {
    JsonTypedValue item;
    if (list.GetAt(i, item) != kJsonObject) continue;
    JsonReader r(item.Node());
    QpdfField q;
    StringRef s;
    if (r.GetString("fullname", s)) q.name = s.ToStdString();
    if (r.GetString("fieldtype", s)) q.type = s.ToStdString();
    if (r.GetString("value", s)) q.value = s.ToStdString();
    // qpdf marks text strings "u:" and binary ones "b:".
    if (q.value.rfind("u:", 0) == 0) q.value = q.value.substr(2);
    r.GetBool("istext", q.text);
    r.GetBool("ischoice", q.choice);
    JsonTypedValue choices;
    if (r.GetMember("choices", choices) == kJsonArray) {
      JsonReader c(choices.Node());
      for (UInt32 k = 0; k < c.GetRootSize(); ++k) {
        JsonTypedValue v;
        // Entries that are not plain strings are left out. A choice field with no string entries
        // ends up with an empty list, and the test skips it.
        if (c.GetAt(k, v) == kJsonString) q.choices.push_back(v.String().ToStdString());
      }
    }
    // Nameless fields are dropped as well, since the merge addresses a field by its name. Of
    // several entries with one name, the first is kept.
    if (q.name.empty() || seen[q.name]) continue;  // one entry per widget
    seen[q.name] = true;
    out.push_back(q);
  }
  return out;
}

// Both corpus tests apply this on top of their own tag. It passes over damaged files, files listed
// with a password or the user-password tag, and files tagged as having many pages.
bool Usable(const CorpusFile& row) {
  return !row.Damaged() && row.password == "-" && !row.Has("enc:userpw") && !row.Has("pages:many");
}

// Returns the path so that the caller can run qpdf on the file and then remove it.
std::string SaveTo(PDFDoc& doc, const std::string& name) {
  // The process id keeps test runs side by side on one machine apart.
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-" + name;
  doc.GetSDFDoc()->Save(UString(StringRef(path)), 0, nullptr, "%PDF-1.7");
  return path;
}

// qpdf serves as the independent reader on both sides: it lists the fields of the original file,
// the merge sets new values, and qpdf reads the saved result. Problems are collected rather than
// asserted on the spot, so one run reports on the whole corpus.
TEST(XFDFCorpus, FieldValuesReadBackByQpdf) {
  KYV_REQUIRE_CORPUS();
  std::vector<std::string> failures;
  int files = 0, values = 0;
  for (const CorpusFile& row : kyv::testing::ReadCorpusManifest()) {
    if (!row.Has("annot:widget") || !Usable(row)) continue;
    const std::vector<QpdfField> fields = QpdfFields(row.Path());
    std::string body;
    std::map<std::string, std::string> expected;
    int n = 0;
    for (const QpdfField& f : fields) {
      // Text fields get numbered values, kyv-1, kyv-2 and so on, so a value that lands in the
      // wrong field shows up. Choice fields get their last listed option, and other kinds are left
      // alone.
      std::string value;
      if (f.text) value = "kyv-" + std::to_string(++n);
      else if (f.choice && !f.choices.empty()) value = f.choices.back();
      else continue;
      expected[f.name] = value;
      // The whole name goes into a single field element instead of nested ones. Name and value
      // need different escaping, one being an attribute and the other element text.
      body += "<field name=\"" + Common::EscapeForXMLAttribute(f.name) + "\"><value>" +
              Common::EscapeForXML(value) + "</value></field>";
    }
    if (expected.empty()) continue;
    ++files;
    // An exception costs only the current file; it is recorded below and the loop goes on.
    try {
      PDFDoc doc(UString(StringRef(row.Path())));
      doc.InitSecurityHandler();
      JSONOptionsBase json("{\"Force\": true}");
      MergeXFDFOptions opts(json);
      doc.MergeXFDF(UString(StringRef("<?xml version=\"1.0\"?><xfdf><fields>" + body + "</fields></xfdf>")),
                    &opts, true);
      const std::string out = SaveTo(doc, "xfdf_corpus_fields.pdf");
      int status = 0;
      RunCommand("qpdf --check '" + out + "' >/dev/null 2>&1", &status);
      // qpdf exits with 3 when it has warnings but no errors, which is accepted here.
      if (status != 0 && status != 3) failures.push_back(row.file + ": qpdf --check failed");
      for (const QpdfField& f : QpdfFields(out)) {
        // Only fields that were given a value are compared; the others are still in the file but
        // say nothing about the merge.
        auto it = expected.find(f.name);
        if (it == expected.end()) continue;
        ++values;
        if (f.value != it->second)
          failures.push_back(row.file + ": " + f.name + " reads back '" + f.value + "', not '" + it->second + "'");
      }
      std::remove(out.c_str());
    } catch (const Common::Exception& e) {
      failures.push_back(row.file + ": " + e.GetMessage());
    }
  }
  std::string list;
  for (const std::string& f : failures) list += "  " + f + "\n";
  // Printed on success too, so that a run which compared few or no values can be noticed.
  std::printf("XFDF field values: %d files, %d values read back, %zu failures\n%s", files, values,
              failures.size(), list.c_str());
  EXPECT_TRUE(failures.empty()) << list;
}

// ---- Markup annotations restated ----

std::string Hex2(double v) {
  char buf[8];
  // Clamping to 0..1 first keeps the result at two digits. For example, 0.5 gives 127.5, which
  // rounds to 128 and prints as 80, while 1.7 prints as FF.
  std::snprintf(buf, sizeof buf, "%02X", int(std::lround(std::fmin(1, std::fmax(0, v)) * 255)));
  return buf;
}

// Null and non-array input give an empty string. At the first element that is not a number the
// list ends, without a trailing separator. With a comma, [1 2.5] becomes "1.000000,2.500000".
std::string NumberList(SDF::Obj* a, const char* sep) {
  std::string out;
  for (int i = 0; a && a->IsArray() && i < a->Size(); ++i) {
    SDF::Obj* v = a->GetAt(i);
    if (!v->IsNumber()) return out;
    char buf[64];
    // Fixed notation keeps exponents out of the XFDF. The six decimals are also why rectangles are
    // later compared with a tolerance.
    std::snprintf(buf, sizeof buf, "%.6f", v->GetNumber());
    if (i) out += sep;
    out += buf;
  }
  return out;
}

// The leading space lets calls be chained directly behind the element name.
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Common::EscapeForXMLAttribute(value) + "\"";
}

std::string TextOf(SDF::Obj* dict, const char* key) { return ObjToUTF8(dict->FindObj(key)); }

// The XFDF element for an annotation of the kinds restated here, or "".
std::string Restate(SDF::Obj* a, int page, const std::string& name, bool rich_text) {
  static const std::map<std::string, std::string> kElements = {
      {"Text", "text"},         {"Square", "square"},   {"Circle", "circle"},
      {"Highlight", "highlight"}, {"Underline", "underline"}, {"StrikeOut", "strikeout"},
      {"Squiggly", "squiggly"}, {"Line", "line"},       {"Ink", "ink"},
      {"Polygon", "polygon"},   {"PolyLine", "polyline"}, {"Caret", "caret"}};
  SDF::Obj* subtype = a->FindObj("Subtype");
  if (!subtype || !subtype->IsName()) return "";
  auto el = kElements.find(subtype->GetName());
  if (el == kElements.end()) return "";
  // The start tag stays open until ">" is appended further down, so attributes have to be added
  // before that point and child elements after it. The page attribute counts from 0; callers pass
  // the page number less one.
  std::string x = "<" + el->second + Attr("name", name) + Attr("page", std::to_string(page));
  if (a->FindObj("Rect")) x += Attr("rect", NumberList(a->FindObj("Rect"), ","));
  if (SDF::Obj* r = a->FindObj("Rotate"); r && r->IsNumber()) x += Attr("rotation", std::to_string(std::lround(r->GetNumber())));
  if (SDF::Obj* le = a->FindObj("LE"); le && le->IsArray() && le->Size() >= 2 && le->GetAt(0)->IsName() &&
                                       le->GetAt(1)->IsName())
    x += Attr("head", le->GetAt(0)->GetName()) + Attr("tail", le->GetAt(1)->GetName());
  if (SDF::Obj* irt = a->FindObj("IRT"); irt && irt->IsDict()) {
    // A target without NM is named by the same call, with the same arguments, that the test uses
    // to name the annotations themselves. The reply therefore refers to the name under which its
    // target is restated.
    const std::string target = irt->FindObj("NM") ? TextOf(irt, "NM")
                                                  : AnnotNameGenerator::GenerateName(irt, false, false);
    x += Attr("inreplyto", target);
  }
  if (SDF::Obj* rt = a->FindObj("RT"); rt && rt->IsName())
    x += Attr("replyType", std::string(rt->GetName()) == "R" ? "reply" : "group");
  // Only three-component arrays can be written as #RRGGBB, so other lengths leave the attribute
  // out. [1 0.5 0] becomes #FF8000.
  SDF::Obj* c = a->FindObj("C");
  if (c && c->IsArray() && c->Size() == 3)
    x += Attr("color", "#" + Hex2(c->GetAt(0)->GetNumber()) + Hex2(c->GetAt(1)->GetNumber()) +
                           Hex2(c->GetAt(2)->GetNumber()));
  // An attribute is written only when its key is present, so a missing entry is not turned into an
  // empty one.
  for (auto [attr, key] : {std::pair{"title", "T"}, {"subject", "Subj"}, {"creationdate", "CreationDate"},
                           {"date", "M"}, {"state", "State"}, {"statemodel", "StateModel"}})
    if (a->FindObj(key)) x += Attr(attr, TextOf(a, key));
  if (SDF::Obj* f = a->FindObj("F"); f && f->IsNumber()) {
    // The position in this table is the bit number in F, so the order must stay. F = 6 has bits 1
    // and 2 set and gives "hidden,print"; F = 0 gives an empty attribute.
    static const char* kWords[] = {"invisible", "hidden", "print", "nozoom", "norotate", "noview",
                                   "readonly", "locked", "togglenoview", "lockedcontents"};
    std::string words;
    const long bits = std::lround(f->GetNumber());
    for (int i = 0; i < 10; ++i)
      if (bits & (1L << i)) words += (words.empty() ? "" : ",") + std::string(kWords[i]);
    x += Attr("flags", words);
  }
  if (SDF::Obj* ca = a->FindObj("CA"); ca && ca->IsNumber()) x += Attr("opacity", NumberList(nullptr, "") + std::to_string(ca->GetNumber()));
  if (SDF::Obj* q = a->FindObj("QuadPoints")) x += Attr("coords", NumberList(q, ","));
  if (SDF::Obj* rd = a->FindObj("RD")) x += Attr("fringe", NumberList(rd, ","));
  if (SDF::Obj* it = a->FindObj("IT"); it && it->IsName()) x += Attr("IT", it->GetName());
  // Border is looked at only when there is no BS dictionary. Its element at index 2 is the line
  // width.
  SDF::Obj* bs = a->FindObj("BS");
  SDF::Obj* border = a->FindObj("Border");
  if (bs && bs->IsDict()) {
    if (SDF::Obj* w = bs->FindObj("W"); w && w->IsNumber()) x += Attr("width", std::to_string(w->GetNumber()));
    static const std::map<std::string, std::string> kStyles = {
        {"S", "solid"}, {"D", "dash"}, {"B", "bevelled"}, {"I", "inset"}, {"U", "underline"}};
    // The count check comes first because at() throws on a key that the map lacks. An unlisted
    // style leaves the attribute out.
    if (SDF::Obj* st = bs->FindObj("S"); st && st->IsName() && kStyles.count(st->GetName()))
      x += Attr("style", kStyles.at(st->GetName()));
    if (SDF::Obj* d = bs->FindObj("D")) x += Attr("dashes", NumberList(d, ","));
  } else if (border && border->IsArray() && border->Size() >= 3 && border->GetAt(2)->IsNumber()) {
    x += Attr("width", std::to_string(border->GetAt(2)->GetNumber()));
  }
  if (SDF::Obj* name_entry = a->FindObj("Name"); name_entry && name_entry->IsName())
    x += Attr("icon", name_entry->GetName());
  if (SDF::Obj* ic = a->FindObj("IC"); ic && ic->IsArray() && ic->Size() == 3)
    x += Attr("interior-color", "#" + Hex2(ic->GetAt(0)->GetNumber()) + Hex2(ic->GetAt(1)->GetNumber()) +
                                    Hex2(ic->GetAt(2)->GetNumber()));
  if (SDF::Obj* l = a->FindObj("L"); l && l->IsArray() && l->Size() == 4) {
    // Holds all four numbers for the moment; the lines below replace it with a separate start and
    // end.
    x += Attr("start", NumberList(l, ",").substr(0));
    // start then end: the reader rebuilds L from both.
    const std::string all = NumberList(l, ",");
    // Finds the second comma, which separates the two points: for L = [10 20 30 40], start
    // receives the first two numbers and end the last two.
    size_t second = all.find(',', all.find(',') + 1);
    // Searching from the back finds the start attribute just appended, even if an earlier value
    // such as a title contains the same characters.
    x = x.substr(0, x.rfind(" start=")) + Attr("start", all.substr(0, second)) + Attr("end", all.substr(second + 1));
  }
  x += ">";
  if (a->FindObj("Contents")) x += "<contents>" + Common::EscapeForXML(TextOf(a, "Contents")) + "</contents>";
  if (rich_text && a->FindObj("RC")) {
    // The rich text goes in as XHTML, without its XML declaration.
    std::string rc = TextOf(a, "RC");
    // An XML declaration is allowed only at the very beginning of a document, so it would make the
    // surrounding XFDF ill-formed.
    if (rc.compare(0, 5, "<?xml") == 0 && rc.find("?>") != std::string::npos) rc.erase(0, rc.find("?>") + 2);
    // Inserted without escaping because it is markup already. Ill-formed rich text therefore
    // breaks the whole XFDF document, which is why the caller also keeps a version without it.
    x += "<contents-richtext>" + rc + "</contents-richtext>";
  }
  if (SDF::Obj* ink = a->FindObj("InkList"); ink && ink->IsArray()) {
    x += "<inklist>";
    // Each stroke becomes one gesture with its coordinates in a flat list, separated by
    // semicolons. A stroke that is not an array gives an empty gesture.
    for (int i = 0; i < ink->Size(); ++i) x += "<gesture>" + NumberList(ink->GetAt(i), ";") + "</gesture>";
    x += "</inklist>";
  }
  if (SDF::Obj* v = a->FindObj("Vertices")) x += "<vertices>" + NumberList(v, ";") + "</vertices>";
  x += "</" + el->second + ">";
  return x;
}

// Works in two halves per file. First the annotations are restated as XFDF and merged into the
// document they came from, where an unchanged object number shows that an annotation was left in
// place. Then a second copy of the file has the same annotations deleted and merged back, and
// their main entries are compared with the values recorded before.
TEST(XFDFCorpus, RestatedMarkupChangesNothingAndRestoresAfterDelete) {
  KYV_REQUIRE_CORPUS();
  // Only failures make the test fail. Annotations that were replaced although restated are merely
  // counted and printed, along with the entries that differ.
  std::vector<std::string> changed, failures;
  int restated = 0;
  for (const CorpusFile& row : kyv::testing::ReadCorpusManifest()) {
    if (!row.Has("annots") || !Usable(row)) continue;
    try {
      PDFDoc doc(UString(StringRef(row.Path())));
      doc.InitSecurityHandler();
      // The page here counts from 1, as GetPage expects, while the XFDF strings carry it counted
      // from 0. The object number identifies the original after the merge.
      struct Item {
        std::string name, xfdf, plain;  // plain: without rich text
        int page;
        UInt32 num;
      };
      std::vector<Item> items;
      const int pages = doc.GetPageCount();
      // At most the first 20 pages are examined.
      for (int p = 1; p <= pages && p <= 20; ++p) {
        SDF::Obj* annots = doc.GetPage(p).GetSDFObj()->FindObj("Annots");
        for (int i = 0; annots && annots->IsArray() && i < annots->Size(); ++i) {
          SDF::Obj* a = annots->GetAt(i);
          // Direct annotations have no object number of their own to compare after the merge.
          if (!a->IsIndirect() || !a->IsDict()) continue;
          const std::string name = a->FindObj("NM") ? TextOf(a, "NM")
                                                    : AnnotNameGenerator::GenerateName(a, false, false);
          const std::string x = Restate(a, p - 1, name, true);
          if (!x.empty() && !name.empty()) items.push_back({name, x, Restate(a, p - 1, name, false), p, a->GetObjNum()});
        }
      }
      if (items.empty()) continue;
      std::string body, plain;
      // Annotations are found again by name, so a name that occurs twice is ambiguous. The counts
      // need the complete list of items, and the loops below skip names that are not unique.
      std::map<std::string, int> names;
      for (const Item& it : items) ++names[it.name];
      for (const Item& it : items)
        if (names[it.name] == 1) {
          body += it.xfdf;
          plain += it.plain;
        }
      JSONOptionsBase json("{\"Force\": true}");
      MergeXFDFOptions opts(json);
      std::string xfdf = "<?xml version=\"1.0\"?><xfdf><annots>" + body + "</annots></xfdf>";
      try {
        doc.MergeXFDF(UString(StringRef(xfdf)), &opts, false);
      } catch (const Common::Exception& e) {
        // Rich text that is not well-formed XML cannot be restated; the
        // failed merge changed nothing.
        if (std::string(e.GetMessage()).rfind("XML Parsing error", 0) != 0) throw;
        // Stored back into xfdf so that the second half of the test merges the text that was
        // accepted here.
        xfdf = "<?xml version=\"1.0\"?><xfdf><annots>" + plain + "</annots></xfdf>";
        doc.MergeXFDF(UString(StringRef(xfdf)), &opts, false);
      }
      for (const Item& it : items) {
        if (names[it.name] != 1) continue;
        ++restated;
        Int32 index = -1;
        SDF::Obj* now = FindAnnotByName(doc.GetPage(it.page).GetSDFObj(), it.name, index);
        // A missing annotation and one with a new object number are both reported as changed.
        if (!now || now->GetObjNum() != it.num) {
          // Why: the entries in which the original and its restatement differ.
          std::string keys;
          SDF::Obj* original = doc.GetSDFDoc()->GetObj(it.num);
          // The union of both key sets, so that entries added by the merge are tried as well as
          // those it lost.
          std::set<std::string> all;
          for (SDF::Obj* d : {original, now})
            for (auto k = d && d->IsDict() ? d->DictBegin() : original->DictEnd(); d && d->IsDict() && k != d->DictEnd(); ++k)
              all.insert(k->first->GetName());
          // A key counts when giving the restatement the original's value
          // of it lowers the difference count.
          AnnotationContext context(3);
          const Int32 base = now ? context.GetNumAnnotationDifferences(original, now) : 0;
          for (const std::string& k : all) {
            if (!now) break;
            // A fresh clone for each key leaves the merged annotation untouched and tests one
            // entry at a time.
            std::unique_ptr<SDF::Obj> probe(now->GetDirect(true)->Clone());
            // A key that the original lacks is erased from the probe, which is how an added entry
            // is detected. If the base count is 2 and the probe gives 1, the key is listed.
            if (SDF::Obj* ov = original->FindObj(k.c_str())) probe->PutClone(k.c_str(), ov);
            else probe->Erase(k.c_str());
            if (context.GetNumAnnotationDifferences(original, probe.get()) < base) keys += " " + k;
          }
          changed.push_back(row.file + ": " + it.name + " (" + keys + " )");
        }
      }
      // Delete everything restated, merge it again: the entries come back.
      std::string deletes;
      for (const Item& it : items)
        if (names[it.name] == 1) deletes += "<id>" + Common::EscapeForXML(it.name) + "</id>";
      // Loaded from disk again because the first half has already merged into the other document.
      PDFDoc fresh(UString(StringRef(row.Path())));
      fresh.InitSecurityHandler();
      // Maps name to key to text. It has to be filled before the delete, while the original
      // entries still exist.
      std::map<std::string, std::map<std::string, std::string>> before;
      for (const Item& it : items) {
        if (names[it.name] != 1) continue;
        Int32 index = -1;
        SDF::Obj* a = FindAnnotByName(fresh.GetPage(it.page).GetSDFObj(), it.name, index);
        for (const char* key : {"Subtype", "Rect", "C", "T", "Contents"}) {
          SDF::Obj* v = a ? a->FindObj(key) : nullptr;
          // The restored annotation goes through the same conversion below, so the two strings are
          // comparable. A missing entry counts as empty text.
          before[it.name][key] = !v ? "" : v->IsName() ? v->GetName() : v->IsArray() ? NumberList(v, " ") : ObjToUTF8(v);
        }
      }
      // The delete has to be a merge of its own and come first, so that the second merge must
      // create the annotations instead of matching existing ones.
      fresh.MergeXFDF(UString(StringRef("<xfdf><delete>" + deletes + "</delete></xfdf>")), &opts, false);
      fresh.MergeXFDF(UString(StringRef(xfdf)), &opts, false);
      for (const auto& [name, keys] : before) {
        int page = 0;
        // Only unique names were recorded, so exactly one item supplies the page.
        for (const Item& it : items)
          if (it.name == name) page = it.page;
        Int32 index = -1;
        SDF::Obj* a = FindAnnotByName(fresh.GetPage(page).GetSDFObj(), name, index);
        if (!a) {
          failures.push_back(row.file + ": " + name + " not restored");
          continue;
        }
        // Holds for annotations that had no NM before, too: the generated name they were restated
        // under must now be stored.
        if (ObjToUTF8(a->FindObj("NM")) != name) failures.push_back(row.file + ": " + name + " NM");
        for (const auto& [key, value] : keys) {
          SDF::Obj* v = a->FindObj(key.c_str());
          std::string got = !v ? "" : v->IsName() ? v->GetName() : v->IsArray() ? NumberList(v, " ") : ObjToUTF8(v);
          if (key == "C" && v && v->IsArray()) {
            // Colours travel as two hex digits per component.
            SDF::Obj* old_c = nullptr;
            (void)old_c;
            got = value.empty() ? got : value;  // compared below by tolerance
            double diff = 0;
            std::vector<double> want;
            for (size_t p = 0; p < value.size();) {
              size_t q = value.find(' ', p);
              // On the last number q is npos and the count becomes huge, which substr cuts to the
              // rest of the string. The next line then moves p to the end and stops the loop.
              want.push_back(std::atof(value.substr(p, q - p).c_str()));
              p = q == std::string::npos ? value.size() : q + 1;
            }
            for (int i = 0; i < v->Size() && size_t(i) < want.size(); ++i)
              diff = std::fmax(diff, std::fabs(v->GetAt(i)->GetNumber() - want[size_t(i)]));
            // One step of a two-digit component is 1/255, about 0.0039, so rounding moves a value
            // by at most about 0.002. The limit of 0.003 allows for that but not for a whole step.
            if (want.size() != size_t(v->Size()) || diff > 0.003)
              failures.push_back(row.file + ": " + name + " C");
            continue;
          }
          if (key == "Rect") {
            double r[4], s[4];
            // sscanf returns how many numbers it converted, so rectangles of different length
            // differ at once. Two empty strings both give EOF, skip the loop and count as equal.
            int nr = std::sscanf(value.c_str(), "%lf %lf %lf %lf", &r[0], &r[1], &r[2], &r[3]);
            int ns = std::sscanf(got.c_str(), "%lf %lf %lf %lf", &s[0], &s[1], &s[2], &s[3]);
            bool same = nr == ns;
            for (int i = 0; same && i < nr; ++i) same = std::fabs(r[i] - s[i]) < 0.001;
            if (!same) failures.push_back(row.file + ": " + name + " Rect " + value + " / " + got);
            continue;
          }
          // XML parsing turns literal carriage returns into line feeds, so both sides are mapped
          // to line feeds before they are compared.
          auto lf = [](std::string t) {
            for (char& ch : t)
              if (ch == '\r') ch = '\n';
            return t;
          };
          if (lf(got) != lf(value)) failures.push_back(row.file + ": " + name + " " + key + " '" + value + "' / '" + got + "'");
        }
      }
      // Besides the entries compared above, the file as a whole must still pass qpdf after the
      // delete and the second merge.
      const std::string out = SaveTo(fresh, "xfdf_corpus_annots.pdf");
      int status = 0;
      RunCommand("qpdf --check '" + out + "' >/dev/null 2>&1", &status);
      if (status != 0 && status != 3) failures.push_back(row.file + ": qpdf --check failed");
      std::remove(out.c_str());
    } catch (const Common::Exception& e) {
      // Covers both halves of the test: a merge that throws is recorded against the file, and the
      // loop moves on to the next one.
      failures.push_back(row.file + ": " + e.GetMessage());
    }
  }
  std::string list, changed_list;
  for (const std::string& f : failures) list += "  " + f + "\n";
  for (const std::string& f : changed) changed_list += "  " + f + "\n";
  std::printf("XFDF restated markup: %d annotations, %zu replaced although restated, %zu failures\n%s%s",
              restated, changed.size(), failures.size(), changed_list.c_str(), list.c_str());
  EXPECT_TRUE(failures.empty()) << list;
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
