/*
 * Follows a package through opening, lookup, editing, copying, saving and reopening, with small
 * archives built in memory by the opctest helpers. Names are matched without regard to case but
 * keep their stored spelling, and several tests approach that rule from different sides. Failures
 * are checked by the text of the exception through MessageOf, while items that are merely skipped
 * show up in the package's warnings. The limit tests change settings shared by all packages, so
 * they put the former values back at the end.
 */
#include "OPC/Package.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "OPC/ContentTypes.h"
#include "OPC/CoreProperties.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OPCTestSupport.h"
#include "ZIP/FileEntry.h"
#include "ZIP/ZipFile.h"

namespace kyv {
namespace OPC {
namespace {

using namespace opctest;

// The order of GetParts is kept, so comparing the result also checks the sorting.
std::vector<std::string> Names(const Package& p) {
  std::vector<std::string> out;
  for (Part* part : p.GetParts()) out.push_back(part->GetName().ToStdString());
  return out;
}

// Only the library's own exception is turned into text; another kind would leave the function and
// fail the test. When nothing is thrown, the marker makes a comparison with the expected message
// fail readably.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

TEST(PackageTest, OpensPartsInNaturalOrderWithTypesAndRelationships) {
  auto p = Open(WordPackage());
  // Eight items give five parts: the content types and the two relationship items make none.
  // image2 precedes image10 although the archive stores them the other way round.
  EXPECT_EQ(Names(*p), (std::vector<std::string>{"/docProps/core.xml", "/word/document.xml",
                                                  "/word/media/image2.png", "/word/media/image10.png",
                                                  "/word/styles.xml"}));
  // The lookup ignores case, and the part found still reports the spelling of its item.
  Part* doc = p->GetPart("/WORD/DOCUMENT.XML");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetName().ToStdString(), "/word/document.xml");
  EXPECT_EQ(doc->GetContentType().ToStdString(),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  // A Default declared as PNG serves png parts; xml parts get the declared Default.
  EXPECT_EQ(p->GetPart("/word/media/image2.png")->GetContentType().ToStdString(), "image/png");
  // styles.xml has no Override, so it falls back to the Default for xml.
  EXPECT_EQ(p->GetPart("/word/styles.xml")->GetContentType().ToStdString(), "application/xml");

  Relationships* rels = doc->GetRelationshipsIfAny();
  ASSERT_NE(rels, nullptr);
  std::vector<RelationshipInfo> list = rels->List();
  // The list keeps the order of the XML, not that of the ids: rId10, rId2, rId3, rId4. Index 2 is
  // therefore the external link and index 3 the styles.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2].external, true);
  // Targets resolve from the folder of the source part: media/image10.png under /word/ becomes
  // /word/media/image10.png, and ../word/styles.xml goes up to the root and down again.
  EXPECT_EQ(rels->ResolveTarget(list[0].target), "/word/media/image10.png");
  EXPECT_EQ(rels->ResolveTarget(list[3].target), "/word/styles.xml");
  EXPECT_EQ(rels->GetTargetPartById("rId4"), p->GetPart("/word/styles.xml"));
  // An external relationship has no part, so asking for one gives null; its address is available
  // only as text.
  EXPECT_EQ(rels->GetTargetPartById("rId3"), nullptr);
  EXPECT_EQ(rels->GetExternalTarget(Relationships::Query::ById("rId3")).ToStdString(), "http://example.com/");
  EXPECT_EQ(p->GetRelationships()->GetPartByType(Relationships::Query::ByTypeSuffix("/officeDocument")), doc);
  EXPECT_EQ(ReadAll(p->GetPartStream("/word/media/image10.png").get()), std::string("\x89PNG\r\n\x1a\nten", 11));
}

TEST(PackageTest, CorePropertiesReadWithoutChangingThePart) {
  auto p = Open(WordPackage());
  CoreProperties* core = p->GetCoreProperties();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->GetTitle().ToStdString(), "A & B");
  EXPECT_EQ(core->GetCreator().ToStdString(), "Ann");
  EXPECT_EQ(core->GetSubject().ToStdString(), "Tests");
  // The keywords element yields a single entry, comma included; the text is not split.
  ASSERT_EQ(core->GetKeywords().size(), 1u);
  EXPECT_EQ(core->GetKeywords()[0].ToStdString(), "one, two");
  // A second call returns the same object, so the XML is not turned into a new one each time.
  EXPECT_EQ(p->GetCoreProperties(), core);
  // Reading the properties must leave the part backed by its package item, not by a rewritten
  // copy.
  EXPECT_TRUE(p->GetPart("/docProps/core.xml")->GetContent()->IsPackageContent());
}

TEST(PackageTest, MalformedOrForeignCorePropertiesReadAsAbsent) {
  // The first body is not well formed and the second has the wrong root. Both read as no
  // properties instead of failing the opening, and the part still hands out its original bytes.
  for (const char* body : {"<cp:coreProperties xmlns:cp='x'><broken", "<other/>"}) {
    Items items = WordPackage();
    for (auto& item : items) {
      if (item.first == "docProps/core.xml") item.second = body;
    }
    auto p = Open(items);
    EXPECT_EQ(p->GetCoreProperties(), nullptr) << body;
    EXPECT_EQ(ReadAll(p->GetPartStream("/docProps/core.xml").get()), body);
  }
}

TEST(PackageTest, SaveAndReopenKeepPartsBytesTypesAndRelationships) {
  auto p = Open(WordPackage());
  const std::string saved = Saved(*p);
  // The second package is opened from the saved bytes alone, so the comparisons cover writing and
  // reading together.
  auto q = std::make_unique<Package>(StreamOf(saved), nullptr);
  EXPECT_EQ(Names(*q), Names(*p));
  for (Part* part : p->GetParts()) {
    Part* other = q->GetPart(part->GetName());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetContentType().ToStdString(), part->GetContentType().ToStdString());
    EXPECT_EQ(ReadAll(other->GetContent()->GetStream().get()), ReadAll(part->GetContent()->GetStream().get()));
    Relationships* a = part->GetRelationshipsIfAny();
    Relationships* b = other->GetRelationshipsIfAny();
    // Either both parts have relationships or neither has, so once a is known to be set, b may be
    // used as well.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) continue;
    auto la = a->List(), lb = b->List();
    ASSERT_EQ(la.size(), lb.size());
    for (size_t i = 0; i < la.size(); ++i) {
      EXPECT_EQ(la[i].id, lb[i].id);
      // Targets are compared as written, not as resolved: ../word/styles.xml must survive saving
      // in that form.
      EXPECT_EQ(la[i].target, lb[i].target);
      EXPECT_EQ(la[i].type, lb[i].type);
      EXPECT_EQ(la[i].external, lb[i].external);
    }
  }
  // Content types first, then the package relationships, then the parts in natural order.
  const size_t types = saved.find("[Content_Types].xml");
  // A zip names its items again in the central directory behind all the data, but find returns the
  // first occurrence, so the offsets reflect the order in which the items were written.
  const size_t rels = saved.find("_rels/.rels");
  const size_t two = saved.find("word/media/image2.png");
  const size_t ten = saved.find("word/media/image10.png");
  EXPECT_LT(types, rels);
  EXPECT_LT(rels, two);
  EXPECT_LT(two, ten);
}

TEST(PackageTest, ItemsWithUnsafeNamesAreSkippedWithAWarning) {
  Items items = WordPackage();
  // Each added name breaks a different rule: a parent segment, a dot segment, an empty segment and
  // a control character. The five good parts stay, and each bad item adds one warning.
  items.push_back({"../evil.xml", "x"});
  items.push_back({"word/./dot.xml", "x"});
  items.push_back({"word//empty.xml", "x"});
  items.push_back({std::string("word/ctl\x01.xml"), "x"});
  auto p = Open(items);
  EXPECT_EQ(p->GetParts().size(), 5u);
  EXPECT_EQ(p->GetWarnings().size(), 4u);
  const std::string saved = Saved(*p);
  // Item names stand uncompressed in a zip, so searching the raw bytes shows that the skipped item
  // was not carried into the saved file.
  EXPECT_EQ(saved.find("evil"), std::string::npos);
}

TEST(PackageTest, AddPartRefusesInvalidNames) {
  Package p;
  // In order: the relationship extension, brackets, a segment ending in a dot, a parent segment,
  // an empty segment, a dot segment, no leading slash, a control character and a backslash.
  // Opening skips such items with a warning, but adding a part under such a name throws.
  for (const char* name : {"/x.rels", "/a[1].xml", "/a.", "/a/../b.xml", "/a//b.xml", "/./a.xml", "relative.xml",
                           "/a\x01.xml", "/a\\b.xml"}) {
    std::string expected = "Part name '";
    expected += name;
    expected += "' is invalid.\n";
    EXPECT_EQ(MessageOf([&] { p.AddPart(name, "", Package::kFail); }), expected) << name;
  }
  // A refused name must leave nothing behind in the part list.
  EXPECT_TRUE(p.GetParts().empty());
}

TEST(PackageTest, ConflictModes) {
  Package p;
  Part* a = p.AddPart("/media/image1.png", "", Package::kFail);
  p.AddPart("/media/image2.png", "", Package::kFail);
  p.AddPart("/media/image3.png", "", Package::kFail);
  // kReturnExisting hands back the part already there, matched without case, and creates nothing.
  EXPECT_EQ(p.AddPart("/MEDIA/IMAGE1.PNG", "", Package::kReturnExisting), a);
  EXPECT_EQ(MessageOf([&] { p.AddPart("/media/Image1.png", "", Package::kFail); }),
            "Part name '/media/Image1.png' conflicts with existing part of the same name.");
  // A rename takes a free number above the one asked for. With 1 to 3 taken, image3 becomes
  // image4; after that image1 finds 2, 3 and 4 taken and becomes image5.
  EXPECT_EQ(p.AddPart("/media/image3.png", "", Package::kRename)->GetName().ToStdString(), "/media/image4.png");
  EXPECT_EQ(p.AddPart("/media/image1.png", "", Package::kRename)->GetName().ToStdString(), "/media/image5.png");

  Package q;
  q.AddPart("/media/image.png", "", Package::kFail);
  // A name without a number gets 1 appended before its extension.
  EXPECT_EQ(q.AddPart("/media/image.png", "", Package::kRename)->GetName().ToStdString(), "/media/image1.png");

  // Names whose case differs from the asked one still count as taken.
  Package r;
  Part* upper1 = r.AddPart("/media/IMAGE1.png", "", Package::kFail);
  upper1->SetBytes("keep", 4);
  r.AddPart("/media/IMAGE2.png", "", Package::kFail);
  Part* renamed = r.AddPart("/media/image1.png", "", Package::kRename);
  EXPECT_NE(renamed, upper1);
  EXPECT_EQ(renamed->GetName().ToStdString(), "/media/image3.png");
  // Had the search for a free name respected case, the new part could have taken the place of
  // IMAGE1.png; its bytes show that it is untouched.
  EXPECT_EQ(ReadAll(upper1->GetContent()->GetStream().get()), "keep");

  Package s;
  // One part's name may not continue another's with further segments. The clash is found whichever
  // of the two is added first, and also when only the case differs, as with /A and /a/b.
  s.AddPart("/a", "", Package::kFail);
  EXPECT_EQ(MessageOf([&] { s.AddPart("/a/b", "", Package::kFail); }),
            "Part name '/a/b' conflicts with existing part '/a'.\n");
  Package t;
  t.AddPart("/a/b", "", Package::kFail);
  EXPECT_EQ(MessageOf([&] { t.AddPart("/A", "", Package::kFail); }),
            "Part name '/A' conflicts with existing part '/a/b'.\n");
}

// Office programs open packages whose item names differ only in case: the
// first item serves the part and the second is reported, not fatal.
TEST(PackageTest, CaseOnlyDuplicateItemsKeepTheFirstAndWarn) {
  auto p = Open({{"word/document.xml", "a"}, {"Word/Document.xml", "b"}, {"word/document.xml", "c"}});
  ASSERT_EQ(Names(*p), (std::vector<std::string>{"/word/document.xml"}));
  EXPECT_EQ(ReadAll(p->GetPartStream("/WORD/DOCUMENT.XML").get()), "a");
  // Each skipped item has its own warning, and the wording tells a difference in case from an
  // exact repeat.
  ASSERT_EQ(p->GetWarnings().size(), 2u);
  EXPECT_EQ(p->GetWarnings()[0],
            "Skipped the package item '/Word/Document.xml': its name differs only in case from "
            "'/word/document.xml', which is read instead.");
  EXPECT_EQ(p->GetWarnings()[1],
            "Skipped the package item '/word/document.xml': an earlier item of that name is read instead.");
}

// Archive names are case-exact, part names are not: items are found by
// their exact name first, then ignoring case.
TEST(PackageTest, ItemsAreFoundIgnoringCaseWhenNoExactNameMatches) {
  // Three spellings disagree with each other: the item is Doc.xml, the lookups use /doc.xml and
  // /DOC.XML, and the relationship item has its folder and extension in capitals. All must still
  // lead to the same part.
  Items items = {{"[Content_Types].xml", std::string(kTypesHead) +
                                             "<Override PartName=\"/Doc.xml\" ContentType=\"text/x-doc\"/></Types>"},
                 {"Doc.xml", "d"},
                 {"_RELS/doc.xml.RELS", std::string(kRelsHead) +
                                            "<Relationship Id=\"r1\" Type=\"t\" Target=\"Doc.xml\"/></Relationships>"}};
  auto p = Open(items);
  Part* doc = p->GetPart("/doc.xml");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetContentType().ToStdString(), "text/x-doc");
  ASSERT_NE(doc->GetRelationshipsIfAny(), nullptr);
  EXPECT_EQ(ReadAll(p->OpenStream("/DOC.XML").get()), "d");
  // A name that matches no item gives null and does not throw.
  EXPECT_EQ(p->OpenStream("/none.xml"), nullptr);
}

TEST(PackageTest, ContentTypesOfNewParts) {
  Package p;
  // An empty type asks the package to choose one. For png it finds image/png; README has no
  // extension to go by and gets application/octet-stream.
  p.AddPart("/media/a.png", "", Package::kFail);
  p.AddPart("/media/b.png", "", Package::kFail);
  p.AddPart("/media/a.JPG", "", Package::kFail);
  p.AddPart("/README", "", Package::kFail);
  p.AddPart("/x.xml", "text/x", Package::kFail);
  EXPECT_EQ(p.GetPart("/media/a.png")->GetContentType().ToStdString(), "image/png");
  EXPECT_EQ(p.GetPart("/media/a.JPG")->GetContentType().ToStdString(), "application/octet-stream");
  EXPECT_EQ(p.GetPart("/README")->GetContentType().ToStdString(), "application/octet-stream");
  EXPECT_EQ(p.GetPart("/x.xml")->GetContentType().ToStdString(), "text/x");
  Filters::MemoryFilter sink(256, false);
  {
    Filters::FilterWriter w(sink);
    // Both png parts are served by one Default, added with the first. /x.xml needs an Override
    // because the Default for xml already stands for another type and would apply to it otherwise.
    // The xml and rels Defaults are present even in a package that was never opened from a file.
    p.GetContentTypes().Write(w);
  }
  const std::string xml(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"png\" ContentType=\"image/png\"/>"
            "<Override PartName=\"/media/a.JPG\" ContentType=\"application/octet-stream\"/>"
            "<Override PartName=\"/README\" ContentType=\"application/octet-stream\"/>"
            "<Override PartName=\"/x.xml\" ContentType=\"text/x\"/></Types>");
}

TEST(PackageTest, ForeignContentTypesRootIsReplaced) {
  // The Default inside the foreign root must not count, so a.bin gets the fallback type and not
  // a/b. Reopening the saved package shows that the mapping was not carried over either.
  auto p = Open({{"[Content_Types].xml", "<Other xmlns='urn:x'><Default Extension='bin' ContentType='a/b'/></Other>"},
                 {"a.bin", "x"}});
  EXPECT_EQ(p->GetPart("/a.bin")->GetContentType().ToStdString(), "application/octet-stream");
  auto q = std::make_unique<Package>(StreamOf(Saved(*p)), nullptr);
  EXPECT_EQ(q->GetPart("/a.bin")->GetContentType().ToStdString(), "application/octet-stream");
}

TEST(PackageTest, RelationshipIdsAndTargets) {
  Package p;
  Part* doc = p.AddPart("/ppt/slides/slide1.xml", "", Package::kFail);
  Relationships* rels = doc->GetRelationships();
  // The slide lies in /ppt/slides, so one step up gives /ppt. A target with a leading slash
  // ignores the source's folder, and package relationships resolve from the root.
  EXPECT_EQ(rels->ResolveTarget("../media/a.png"), "/ppt/media/a.png");
  EXPECT_EQ(rels->ResolveTarget("/word/styles.xml"), "/word/styles.xml");
  EXPECT_EQ(p.GetRelationships()->ResolveTarget("word/document.xml"), "/word/document.xml");
  for (int i = 1; i <= 9; ++i) rels->AddRelationship("x", "t", true, "");
  // New ids go by number: after rId1 to rId9 comes rId10, although rId9 is the greater of the two
  // as text.
  EXPECT_EQ(rels->AddRelationship("x", "t", true, ""), "rId10");
  Relationships* other = p.AddPart("/b.xml", "", Package::kFail)->GetRelationships();
  // The leading zeros are read as part of the number, so rId007 counts as 7 and rId8 follows. The
  // id image1 has another form and does not affect the count, so rId9 comes next.
  other->AddRelationship("x", "t", true, "rId007");
  EXPECT_EQ(other->AddRelationship("x", "t", true, ""), "rId8");
  other->AddRelationship("x", "t", true, "image1");
  EXPECT_EQ(other->AddRelationship("x", "t", true, ""), "rId9");
  std::string id;
  Part* created = p.GetRelationships()->CreateRelatedPart(kOfficeDocument, "word/document.xml", "", 1, &id);
  EXPECT_EQ(created->GetName().ToStdString(), "/word/document.xml");
  // The relative name given to CreateRelatedPart is stored as the absolute part name.
  EXPECT_EQ(p.GetRelationships()->List()[0].target, "/word/document.xml");
}

TEST(PackageTest, RemovePartDropsItsOverrideAndRelationshipsToIt) {
  auto p = Open(WordPackage());
  Part* styles = p->GetPart("/word/styles.xml");
  p->RemovePart(styles);
  EXPECT_EQ(p->GetPart("/word/styles.xml"), nullptr);
  // The document had four relationships, and the one to the styles goes with its part, so no
  // relationship is left pointing at nothing.
  EXPECT_EQ(p->GetPart("/word/document.xml")->GetRelationshipsIfAny()->Count(), 3u);
  p->RemovePart(p->GetPart("/word/document.xml"));
  // The type can be asked for a name that has no part. With the Override removed, the answer falls
  // back to the Default for xml.
  EXPECT_EQ(p->GetContentTypes().GetContentTypeOf("/word/document.xml").ToStdString(), "application/xml");
}

TEST(PackageTest, RemoveUnreachablePartsFollowsCyclesAndLongChains) {
  Package p;
  Part* first = p.GetRelationships()->CreateRelatedPart("t", "p0.xml", "", 1);
  Part* prev = first;
  // A walk that called itself for each target would need 20000 nested calls here, which could
  // exhaust the stack.
  const int kChain = 20000;
  for (int i = 1; i < kChain; ++i) {
    std::string name(1, 'p');
    name += std::to_string(i);
    name += ".xml";
    prev = prev->GetRelationships()->CreateRelatedPart("t", name, "", 1);
  }
  // The last part points back to the first, so the walk must also remember which parts it has
  // visited in order to end.
  prev->GetRelationships()->AddRelationshipTo(*first, "t", "");
  p.AddPart("/orphan.xml", "text/x", 1);
  p.RemoveUnreachableParts();
  // Only the orphan, to which no relationship leads, is removed; p0 to p19999 remain.
  EXPECT_EQ(p.GetParts().size(), static_cast<size_t>(kChain));
  EXPECT_EQ(p.GetPart("/orphan.xml"), nullptr);
}

TEST(PackageTest, CopyPartBringsItsTargetsAlong) {
  auto src = Open(WordPackage());
  Package dst;
  Part* copy = dst.CopyPart(src->GetPart("/word/document.xml"), false, Package::kFail);
  // All four relationships come along, including the external one, which has no part to copy.
  EXPECT_EQ(copy->GetRelationshipsIfAny()->Count(), 4u);
  // The image was never named in the call; it is reached through the document's relationship.
  ASSERT_NE(dst.GetPart("/word/media/image10.png"), nullptr);
  EXPECT_EQ(ReadAll(dst.GetPartStream("/word/media/image10.png").get()), std::string("\x89PNG\r\n\x1a\nten", 11));
}

TEST(PackageTest, CyclicRelationshipsCopyOnce) {
  Package a;
  Part* x = a.AddPart("/x.xml", "", 1);
  Part* y = a.AddPart("/y.xml", "", 1);
  x->GetRelationships()->AddRelationshipTo(*y, "t", "");
  y->GetRelationships()->AddRelationshipTo(*x, "t", "");
  Package b;
  // x leads to y and y back to x, so the copy must recognise a part it has already made instead of
  // starting again.
  b.CopyPart(x, true, Package::kReturnExisting);
  EXPECT_EQ(b.GetParts().size(), 2u);
}

TEST(PackageTest, PiecesAreMergedButMakeNoPart) {
  // Items named in this way are pieces of one logical item and are joined in the order of their
  // numbers. The joined bytes can be opened as a stream, but the part list stays empty.
  auto p = Open({{"x.bin/[0].piece", "ab"}, {"x.bin/[1].last.piece", "cd"}});
  EXPECT_TRUE(p->GetParts().empty());
  EXPECT_EQ(ReadAll(p->OpenStream("/x.bin").get()), "abcd");
}

TEST(PackageTest, ItemsBeyondTheCapsAreRefused) {
  // The limits are shared by all packages in the process, so the current ones are kept here and
  // restored at the end for the tests that follow.
  const PackageLimits saved = PackageLimits::Get();
  PackageLimits small;
  small.max_item_bytes = 100;
  small.max_total_bytes = 150;
  PackageLimits::Set(small);
  // 101 bytes exceed the item limit of 100. In the next case both items of 90 bytes pass that
  // limit, but together they make 180, above the total of 150.
  EXPECT_NE(MessageOf([] { Open({{"a.bin", std::string(101, 'a')}}); }).find("limit of 100 bytes"),
            std::string::npos);
  const std::string total = MessageOf([] { Open({{"a.bin", std::string(90, 'a')}, {"b.bin", std::string(90, 'b')}}); });
  EXPECT_NE(total.find("limit of 150 bytes"), std::string::npos) << total;
  PackageLimits::Set(saved);
}

// A bomb is refused by its compression ratio before it is inflated, and an
// item whose declared size lies is cut at the ratio while it inflates.
TEST(PackageTest, HighlyCompressedItemsAreRefusedByTheirRatio) {
  const PackageLimits saved = PackageLimits::Get();
  // Starting from the saved limits leaves the byte caps as they were, so only the ratio can cause
  // the refusal.
  PackageLimits small = saved;
  small.ratio_free_bytes = 1000;
  small.max_ratio = 20;
  PackageLimits::Set(small);
  const std::string zip = ZipOf({{"big.xml", std::string(100000, 'a')}, {"small.xml", std::string(900, 'a')}});
  // Opening succeeds; the ratio is applied when the item itself is opened.
  auto p = std::make_unique<Package>(StreamOf(zip), nullptr);
  const std::string refused = MessageOf([&] { p->OpenStream("/big.xml"); });
  EXPECT_NE(refused.find("Package item '/big.xml' declares 100000 bytes from"), std::string::npos) << refused;
  EXPECT_NE(refused.find("limit of 20 to 1"), std::string::npos) << refused;
  // At 900 bytes the small item stays under the 1000 bytes that are free of the ratio check, so it
  // opens however well it compresses.
  EXPECT_EQ(ReadAll(p->OpenStream("/small.xml").get()), std::string(900, 'a'));
  // The same item with a declared size of zero inflates until the ratio stops it.
  std::string lying = zip;
  // In a central directory header the uncompressed size is at offset 24 and the name at 46. Only
  // the record of big.xml is changed, and the search goes on 4 bytes later, past the signature
  // just found.
  for (size_t at = 0; (at = lying.find("PK\x01\x02", at)) != std::string::npos; at += 4) {
    if (lying.compare(at + 46, 7, "big.xml") == 0) lying.replace(at + 24, 4, std::string(4, '\0'));
  }
  auto q = std::make_unique<Package>(StreamOf(lying), nullptr);
  // With a declared size of zero there is nothing to refuse in advance, so the limit has to act on
  // the bytes as they come out.
  const std::string cut = MessageOf([&] { q->OpenStream("/big.xml"); });
  EXPECT_NE(cut.find("expands beyond its limit of"), std::string::npos) << cut;
  PackageLimits::Set(saved);
}

// Large items are inflated whole when their declared size is right;
// whatever that step does not take (sizes that lie, a wrong checksum,
// damaged data) reads as the stream reads it.
TEST(PackageTest, ItemsReadTheSameWholeOrStreamed) {
  std::string text;
  // The 4000 runs come to roughly 120 KB of text.
  for (int i = 0; i < 4000; ++i) text += "<w:r><w:t>word " + std::to_string(i * 7919 % 1000) + "</w:t></w:r>";
  const std::string zip = ZipOf({{"x.xml", text}});
  const size_t central = zip.find("PK\x01\x02");
  const size_t local = zip.find("PK\x03\x04");
  ASSERT_NE(central, std::string::npos);
  // A local header has 30 fixed bytes, then the 5 bytes of x.xml, then an extra field whose length
  // starts at offset 28. The sum is where the compressed data begins.
  const size_t data = local + 30 + 5 + static_cast<unsigned char>(zip[local + 28]);
  // Adds delta to a little-endian 32-bit field and returns the changed copy, leaving the caller's
  // bytes alone. Arithmetic wraps, so a delta of 0xFFFFFFFF subtracts one.
  auto patch32 = [](std::string bytes, size_t at, UInt32 delta) {
    UInt32 v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
    v += delta;
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    return bytes;
  };
  std::string damaged = zip;
  // Twenty bytes inside the compressed data are altered while the headers stay correct, so only
  // inflating can reveal the damage.
  for (size_t k = data + 40; k < data + 60; ++k) damaged[k] = static_cast<char>(damaged[k] ^ 0x5A);
  // What the stream gives, as the package read items before.
  auto streamed = [](const std::string& bytes) {
    // Reads the entry directly from the archive, without a Package. Its result is the expected
    // value for the damaged case, whose outcome depends on how the altered bits happen to decode.
    Filters::zip::ZipFile archive(StreamOf(bytes));
    try {
      return ReadAll(archive.GetEntryStream(*archive.FindEntry("x.xml")).get());
    } catch (const Common::Exception&) {
      return std::string("<error>");
    }
  };
  struct Case {
    const char* what;
    std::string zip;
    std::string expected;  // "<error>": any error
  };
  // Offset 24 of the central record is the declared size and 16 the checksum. Data that exceeds
  // its declared size is an error, while a size given 7 bytes too large or a wrong checksum still
  // yields the full text.
  const Case cases[] = {
      {"intact", zip, text},
      {"declared one byte short", patch32(zip, central + 24, 0xFFFFFFFFu), "<error>"},
      {"declared longer", patch32(zip, central + 24, 7), text},
      {"wrong checksum", patch32(zip, central + 16, 1), text},
      {"damaged data", damaged, streamed(damaged)},
  };
  // The intact item is the one taken whole.
  for (const Case& c : cases) {
    Filters::zip::ZipFile archive(StreamOf(c.zip));
    const Filters::zip::FileEntry& entry = *archive.FindEntry("x.xml");
    // The buffer has the declared size, which is one byte too small in the second case and 7 too
    // large in the third; the whole read must decline both.
    std::vector<UInt8> room(entry.getUncompressedSize());
    EXPECT_EQ(archive.ReadWholeEntry(entry, room.data(), room.size()), c.zip == zip) << c.what;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = std::make_unique<Package>(StreamOf(c.zip), nullptr);
    std::string got;
    try {
      // Both opening and reading are inside the try, because damage may show at either step.
      got = ReadAll(p->OpenStream("/x.xml").get());
    } catch (const Common::Exception&) {
      got = "<error>";
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(PackageTest, DamagedXmlItemsFailTheOpening) {
  // Searching backwards from position 0 tests for a prefix, so the rest of the parser's message
  // may vary.
  EXPECT_EQ(MessageOf([] { Open({{"[Content_Types].xml", "<Types"}}); }).rfind("XML parse error: ", 0), 0u);
}

TEST(PartTest, NamesAndContents) {
  Package p;
  Part* part = p.AddPart("/word/media/image1.PNG", "", 1);
  // The extension keeps its case, and only the last segment counts: the dot in /dir.d/file belongs
  // to the folder, so that part has none.
  EXPECT_EQ(part->GetExtension().ToStdString(), "PNG");
  // The relationships of a part lie in a _rels folder beside it, under its full name with .rels
  // added.
  EXPECT_EQ(part->RelationshipsPartName(), "/word/media/_rels/image1.PNG.rels");
  EXPECT_EQ(p.AddPart("/a.xml", "", 1)->RelationshipsPartName(), "/_rels/a.xml.rels");
  EXPECT_EQ(p.AddPart("/dir.d/file", "", 1)->GetExtension().ToStdString(), "");
  // A part that has just been added has no bytes: its stream is null, and asking for its buffer
  // throws. GetWritableBuffer is what gives it content of its own.
  EXPECT_EQ(part->GetContent()->GetStream(), nullptr);
  EXPECT_EQ(MessageOf([&] { part->GetContent()->GetBuffer(); }), "Not supported.");
  part->GetWritableBuffer().push_back('z');
  EXPECT_EQ(ReadAll(part->GetContent()->GetStream().get()), "z");
  Part* copy = p.AddPart("/copy.bin", "", 1);
  copy->CopyContentFrom(*part, false);
  // The copy must hold its own bytes: the source now reads zy, while the copy still reads z.
  part->GetWritableBuffer().push_back('y');
  EXPECT_EQ(ReadAll(copy->GetContent()->GetStream().get()), "z");
}

}  // namespace
}  // namespace OPC
}  // namespace kyv
