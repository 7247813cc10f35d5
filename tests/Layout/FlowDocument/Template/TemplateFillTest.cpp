// Preparing template documents, their structure checks, the key schema,
// filling with conditions, loops and directives, and refilling.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/WorkerVarInner.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "TemplateTestKit.h"

using namespace kyv;
using namespace kyv::Layout;
using kyv::Layout::test::ErrorOf;
using kyv::Layout::test::FillJson;
using kyv::Layout::test::Visible;

namespace {

// Error texts may go on after a newline with details of the place. Without a newline, find gives
// npos and substr returns the whole message.
std::string FirstLine(const std::string& message) { return message.substr(0, message.find('\n')); }

// A document of plain paragraphs, one per line of `text`.
struct TemplateDoc {
  SimpleFlowDocument doc;
  // The default leaves the section without added text, for tests that build tables or lists
  // themselves.
  explicit TemplateDoc(const std::vector<std::string>& lines = {}) {
    for (const std::string& line : lines) doc.GetCurrentSection()->AddTextParagraph(StringRef(line));
  }
  // With qualify set, a key read only inside a loop is recorded as a member of that loop's items.
  // Filling does not need this, the schema does.
  void Prepare(const char* left = "{{", const char* right = "}}", bool qualify = false) {
    Template::PrepareTemplateDoc(doc, left, right, qualify);
  }
  // Every row gets exactly `cols` cells. Short rows are filled up with empty ones, and entries
  // beyond `cols` are ignored: with 3 columns, {"a"} becomes "a", "", "".
  SimpleTable* Table(UInt32 cols, const std::vector<std::vector<std::string>>& rows) {
    SimpleTable* t = doc.GetCurrentSection()->AddTable();
    for (const auto& r : rows) {
      SimpleTableRow* row = t->AddRow();
      for (UInt32 x = 0; x < cols; ++x) {
        SimpleTableCell* cell = row->AddCell();
        cell->AddTextParagraph(StringRef(x < r.size() ? r[x] : std::string()));
      }
    }
    return t;
  }
  // Puts the items into one list at level 0. The first paragraph starts the list and yields its
  // id, the others attach to that id. Each call makes a list of its own, which the tests on loops
  // across two lists depend on.
  StyleRef<iListStyle> List(const std::vector<std::string>& items, bool ordered) {
    StyleRef<iListStyle> style = doc.GetStyleManager().CreateListStyle();
    Int32 id = -1;
    for (const std::string& item : items) {
      SimpleParagraph* p = doc.GetCurrentSection()->AddTextParagraph(StringRef(item));
      // A negative id means that no list has been started yet.
      if (id < 0) {
        id = p->StartNewList(style);
      } else {
        p->AttachToList(id, 0);
      }
    }
    // The numbering kind is set on the style after the items are in place. They share the style,
    // so one change reaches them all; a style without levels is left alone.
    if (iListStyle* ls = style.Resolve())
      if (ls->GetLevelCount() > 0) ls->GetLevel(0).SetOrdered(ordered);
    return style;
  }
};

// Runs only the preparation, on a new document, so an error can't come from filling. The result is
// "(no error)" if nothing was thrown.
std::string PrepareError(const std::vector<std::string>& lines, const char* left = "{{", const char* right = "}}") {
  TemplateDoc t(lines);
  return FirstLine(ErrorOf([&] { t.Prepare(left, right); }));
}

// Goes through the whole path: build, prepare, fill, dump. Preparing has to come first, as filling
// works on the nodes it makes from the tags. In the dump a paragraph is "P:" and its text, a table
// row "R:" with "|" after each cell, and hidden content is left out.
std::string FillVisible(const std::vector<std::string>& lines, const std::string& json, bool strict = false) {
  TemplateDoc t(lines);
  t.Prepare();
  FillJson(t.doc, json, strict);
  return Visible(t.doc);
}

}  // namespace

TEST(TemplatePrepare, TagsBecomeNodesAndTheTextBetweenStays) {
  TemplateDoc t({"{{a}} and {{b}}"});
  t.Prepare();
  auto* p = static_cast<SimpleParagraph*>(t.doc.GetCurrentSection()->FirstChild());
  std::vector<std::string> kinds;
  // An empty run would show up as "run:", so the comparison below also proves that none stays in
  // front of the first tag or behind the last.
  for (iContentElement* c = p->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (IsTemplateNode(c)) {
      // The node keeps the tag's text without its delimiters.
      kinds.push_back("node:" + static_cast<SimpleTemplateNode*>(c)->GetTag().GetText());
    } else if (IsA(c, ElementKind::kSimpleTextRun)) {
      kinds.push_back("run:" + static_cast<SimpleTextRun*>(c)->GetText().ToStdString());
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"node:a", "run: and ", "node:b"}));
  // Unfilled, the document still shows its tags.
  EXPECT_EQ(Visible(t.doc), "P:{{a}} and {{b}}\n");
}

namespace {
// Makes its content only when asked, and that content holds a tag. It must therefore be created
// before the tags are searched for, or {{name}} would stay plain text.
class GreetingProvider : public iDynamicContentCallback {
public:
  void CreateContent(SimpleGroup& group) override { group.AddTextParagraph("Hi {{name}}"); }
};
}  // namespace

TEST(TemplatePrepare, AttachedContentIsMadeAndPrepared) {
  TemplateDoc t({"before"});
  t.doc.GetCurrentSection()->AddDynamicContentElement(std::make_shared<GreetingProvider>());
  t.doc.GetCurrentSection()->AddTextParagraph("after");
  t.Prepare();
  FillJson(t.doc, R"({"name": "Ann"})");
  // The made paragraph stands where the dynamic element was added, between the two fixed ones.
  EXPECT_EQ(Visible(t.doc), "P:before\nP:Hi Ann\nP:after\n");
}

TEST(TemplatePrepare, StructureErrors) {
  // Only the first line of the message is compared; the messages that end in a colon go on with
  // details.
  struct Case {
    std::vector<std::string> lines;
    const char* message;
  };
  // An end tag must fit the innermost open construct, so an else inside a loop is refused, as is
  // an endif that names another condition. A key with a namespace is accepted only inside the loop
  // of that name.
  const Case cases[] = {
      {{"}} {{a}}"}, "Template error: Unmatched tag right-delimiter:"},
      {{"{{a"}, "Template error: Unmatched tag left-delimiter:"},
      {{"{{loop xs}}{{else}}{{endloop}}"}, "Template error: Invalid closing tag for corresponding opening tag 'loop xs':"},
      {{"{{endloop}}"}, "Template error: Closing tag without matching opening tag:"},
      {{"{{loop xs}}", "x"}, "Template error: Unmatched template construct (missing closing endloop/endif)."},
      {{"{{if a}}{{endif b}}"}, "Template error: Invalid closing tag for corresponding opening tag 'if a':"},
      {{"{{xs::y}}"}, "Template error: Tag namespaced key not in scope:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    EXPECT_EQ(PrepareError(c.lines), c.message);
  }
  // The document is empty, so nothing but the delimiter itself can cause the error.
  EXPECT_EQ(FirstLine(ErrorOf([] {
              SimpleFlowDocument doc;
              Template::PrepareTemplateDoc(doc, "", "}}", false);
            })),
            "Template error: Left delimiter cannot be an empty string");
}

TEST(TemplatePrepare, OtherDelimitersWork) {
  EXPECT_EQ(FillVisible({"x"}, "{}"), "P:x\n");
  struct Case {
    const char* left;
    const char* right;
    const char* line;
  };
  // Equal left and right delimiters have to be told apart by their turn: the first "|" opens and
  // the next one closes. Blanks inside the delimiters are not part of the key, so "[[[ name ]]]"
  // reads "name".
  const Case cases[] = {{"<%", "%>", "Hi <%name%>!"}, {"|", "|", "Hi |name|!"}, {"[[[", "]]]", "Hi [[[ name ]]]!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TemplateDoc t({c.line});
    t.Prepare(c.left, c.right);
    FillJson(t.doc, R"({"name": "Ann"})");
    EXPECT_EQ(Visible(t.doc), "P:Hi Ann!\n");
  }
}

TEST(TemplatePrepare, TagsSplitOverRunsNeedOneStyle) {
  SimpleTextStyle bold_values;
  bold_values.SetBold(true);
  // Both rounds split one tag over three runs with the middle one in bold. With letters the bold
  // run holds the "m" of "name", so the tag has no single style. Otherwise it holds only a blank
  // in front of "na", which is trimmed away and does not count.
  for (const bool letters : {false, true}) {
    SCOPED_TRACE(letters);
    SimpleFlowDocument doc;
    SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
    p->AddTextRun(letters ? "A {{na" : "A {{");
    SimpleTextRun* middle = p->AddTextRun(letters ? "m" : " ");
    middle->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(bold_values);
    p->AddTextRun(letters ? "e}} B" : "na}} B");
    const std::string error = FirstLine(ErrorOf([&] { Template::PrepareTemplateDoc(doc, "{{", "}}", false); }));
    if (letters) {
      EXPECT_EQ(error, "Template error: Inconsistency in text style of tag:");
    } else {
      EXPECT_EQ(error, "(no error)");
      FillJson(doc, R"({"na": "X"})");
      EXPECT_EQ(Visible(doc), "P:A X B\n");
    }
  }
}

TEST(TemplatePrepare, ListAndRowLoopChecks) {
  {
    // The three blocks cover the ways a loop can cross the edge of a list: from one list into
    // another, out of a list, and into one.
    TemplateDoc t;
    t.List({"{{loop xs}}a"}, false);
    t.List({"b{{endloop}}"}, true);
    EXPECT_EQ(FirstLine(ErrorOf([&] { t.Prepare(); })),
              "Template error: List loop tag starts in a different list than it ends in:");
  }
  {
    TemplateDoc t;
    t.List({"{{loop xs}}a"}, false);
    t.doc.GetCurrentSection()->AddTextParagraph("{{endloop}}");
    EXPECT_EQ(FirstLine(ErrorOf([&] { t.Prepare(); })),
              "Template error: List loop tag's matching endloop is outside of the list:");
  }
  {
    TemplateDoc t({"{{loop xs}}"});
    t.List({"{{endloop}}"}, false);
    EXPECT_EQ(FirstLine(ErrorOf([&] { t.Prepare(); })),
              "Template error: Loop tag is not in a list, but its corresponding endloop is inside a list:");
  }
  struct Case {
    std::vector<std::vector<std::string>> rows;
    const char* message;
  };
  // A row loop starts in the first column. It ends in the last column of its own or a later row,
  // or in the first column of a later row if the endloop is alone in that cell.
  const Case cases[] = {
      {{{"{{loop r}}a", "b", "c{{endloop}}"}}, "(no error)"},
      {{{"{{loop r}}a", "b", "c"}, {"d", "e", "f{{endloop}}"}}, "(no error)"},
      {{{"{{loop r}}a", "b", "c"}, {"{{endloop}}", "e", "f"}}, "(no error)"},
      {{{"{{loop r}}a", "b{{endloop}}", "c"}}, "Template error: Row loop endloop tag must be in the first or last column of the table:"},
      {{{"a", "{{loop r}}b", "c{{endloop}}"}}, "Template error: Row loop tag must be in the first column of the table:"},
      {{{"{{loop r}}a", "b", "c"}, {"{{x}}{{endloop}}", "e", "f"}}, "Template error: Row loop endloop tag must be the only thing in it's cell:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.front().front());
    TemplateDoc t;
    // Three columns are the fewest that have a middle one, which is needed to place an endloop in
    // neither the first nor the last.
    t.Table(3, c.rows);
    EXPECT_EQ(FirstLine(ErrorOf([&] { t.Prepare(); })), c.message);
  }
}

TEST(TemplateSchema, KeysTypesLoopsAndOrder) {
  TemplateDoc t({"{{name}} {{if flag}}x{{endif}}", "{{loop items}}{{items::price}} {{qty}}{{endloop}}",
                 "{{customer.name}} {{format_date(d, f)}} {{if shown}}{{shown}}{{endif}}"});
  // The key "items" is now used by two loops, one over paragraph text and one over a table row.
  // The schema has to merge them into one entry.
  t.Table(2, {{"{{loop items}}a", "b{{endloop}}"}});
  t.Prepare("{{", "}}", true);
  const std::string json = Template::GetTemplateKeysJson(t.doc);
  // The keys are read back through the JSON parser, so the checks do not depend on how the text is
  // laid out.
  const WorkerVar schema = WorkerVar::FromJSON(StringRef(json));
  const WorkerVar keys = schema.GetMember("keys");
  EXPECT_EQ(keys.GetMember("name").GetMember("typeId").AsString(), "TemplateSchemaContent");
  // The order counts from 0 by place in the document: name is the first key and flag the second.
  EXPECT_EQ(keys.GetMember("name").GetMember("docOrder").AsInt(), 0);
  EXPECT_EQ(keys.GetMember("flag").GetMember("typeId").AsString(), "TemplateSchemaBool");
  EXPECT_EQ(keys.GetMember("flag").GetMember("docOrder").AsInt(), 1);
  const WorkerVar items = keys.GetMember("items");
  EXPECT_EQ(items.GetMember("typeId").AsString(), "TemplateSchemaLoop");
  EXPECT_EQ(items.GetMember("itemSchema").GetMember("price").GetMember("typeId").AsString(), "TemplateSchemaContent");
  // qty is read inside the loop only: qualified as a member of the items.
  EXPECT_EQ(items.GetMember("itemSchema").GetMember("qty").GetMember("typeId").AsString(), "TemplateSchemaContent");
  const WorkerVar loop_type = items.GetMember("loopType");
  // Both kinds of use are kept for the one loop, "other" for the paragraph and "tableRow" for the
  // table.
  ASSERT_EQ(loop_type.Size(), 2u) << json;
  EXPECT_EQ(loop_type.GetAt(0).AsString(), "other");
  EXPECT_EQ(loop_type.GetAt(1).AsString(), "tableRow");
  // A dotted key becomes an object, with the part after the dot among its properties.
  EXPECT_EQ(keys.GetMember("customer").GetMember("typeId").AsString(), "TemplateSchemaObject");
  EXPECT_EQ(keys.GetMember("customer").GetMember("properties").GetMember("name").GetMember("typeId").AsString(),
            "TemplateSchemaContent");
  // An argument of format_date is listed as a string, not as content.
  EXPECT_EQ(keys.GetMember("d").GetMember("typeId").AsString(), "TemplateSchemaString");
  // The key is both a condition and a value. Use as a value decides, or it would be listed as a
  // Bool like flag.
  EXPECT_EQ(keys.GetMember("shown").GetMember("typeId").AsString(), "TemplateSchemaContent");

  // Keys of a document prepared for filling only are qualified when the
  // schema is asked for.
  TemplateDoc fill_only({"{{loop items}}{{qty}}{{endloop}}"});
  fill_only.Prepare();
  const WorkerVar later = WorkerVar::FromJSON(StringRef(Template::GetTemplateKeysJson(fill_only.doc))).GetMember("keys");
  EXPECT_TRUE(later.GetMember("items").GetMember("itemSchema").HasMember("qty"));
  EXPECT_FALSE(later.HasMember("qty"));

  // Use of x as a loop and as a plain value passes the preparation. The conflict is found only
  // when the schema is built, so the error is expected from that call.
  TemplateDoc bad({"{{loop x}}{{endloop}} {{x}}"});
  bad.Prepare();
  EXPECT_NE(ErrorOf([&] { Template::GetTemplateKeysJson(bad.doc); }).find("Type error: 'x' is expected"),
            std::string::npos);
}

// Keys are looked up in the innermost loop item first and then outwards. In the nested case the
// first inner item has its own name and gives "l1", the empty one beside it takes "o1" from the
// outer item, and the last finds no name in either and takes "r" from the top: "l1;o1;r;".
TEST(TemplateFill, ValuesConditionsAndLoops) {
  struct Case {
    std::vector<std::string> lines;
    const char* json;
    const char* visible;
  };
  // A missing or false value and the number 0 make a condition fail. The string "false" and an
  // empty array make it hold, so a condition on an array does not ask whether it has items.
  // Without strict mode, a missing or null value fills as nothing and a missing loop runs zero
  // times.
  const Case cases[] = {
      {{"Hi {{name}}!"}, R"({"name": "Ann"})", "P:Hi Ann!\n"},
      {{"Hi {{name}}!"}, R"({})", "P:Hi !\n"},
      {{"Hi {{name}}!"}, R"({"name": null})", "P:Hi !\n"},
      {{"a", "{{if f}}", "hidden", "{{endif}}", "b"}, R"({"f": false})", "P:a\nP:b\n"},
      {{"a", "{{if f}}", "shown", "{{endif}}", "b"}, R"({"f": "false"})", "P:a\nP:shown\nP:b\n"},
      {{"{{if f}}yes{{else}}no{{endif}}"}, R"({"f": 0})", "P:no\n"},
      {{"{{if f}}yes{{else}}no{{endif}}"}, R"({"f": [ ]})", "P:yes\n"},
      {{"{{if not(f)}}A{{endif}}{{if equal(s, 'x')}}B{{endif}}"}, R"({"s": "x"})", "P:AB\n"},
      {{"[{{loop xs}}{{v}},{{endloop}}]"}, R"({"xs": [{"v": "1"}, {"v": "2"}, {"v": "3"}]})", "P:[1,2,3,]\n"},
      {{"[{{loop xs}}{{v}}{{endloop}}]"}, R"({"xs": []})", "P:[]\n"},
      {{"[{{loop xs}}{{v}}{{endloop}}]"}, R"({})", "P:[]\n"},
      {{"{{loop xs}}", "item {{v}}", "{{endloop}}", "end"}, R"({"xs": [{"v": "a"}, {"v": "b"}]})",
       "P:item a\nP:item b\nP:end\n"},
      {{"{{loop xs}}", "{{if on}}{{v}} on{{else}}{{v}} off{{endif}}", "{{endloop}}"},
       R"({"xs": [{"v": "a", "on": true}, {"v": "b"}]})", "P:a on\nP:b off\n"},
      {{"{{loop os}}{{loop ls}}{{name}};{{endloop}}{{endloop}}"},
       R"({"name": "r", "os": [{"name": "o1", "ls": [{"name": "l1"}, {}]}, {"ls": [{}]}]})", "P:l1;o1;r;\n"},
      {{"{{loop xs}}{{xs::v}}{{endloop}}"}, R"({"xs": [{"v": "a"}, {"v": "b"}]})", "P:ab\n"},
      {{"before {{loop xs}}<{{v}}>{{endloop}} after"}, R"({"xs": [{"v": "1"}, {"v": "2"}]})", "P:before <1><2> after\n"},
  };
  // Paragraphs that hold only an if, else or loop tag disappear from the result, while blank space
  // around a tag inside a line stays. The case data is the trace here, as many cases share the
  // same template lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(FillVisible(c.lines, c.json), c.visible);
  }
}

TEST(TemplateFill, ADocumentWhoseContentIsAllDroppedKeepsItsSection) {
  TemplateDoc t({"{{if f}}", "all", "{{endif}}"});
  t.Prepare();
  FillJson(t.doc, R"({"f": false})");
  EXPECT_EQ(Visible(t.doc), "");
  // Content that is dropped gets hidden, but this must not spread to the section, even when
  // nothing inside it is shown any more.
  EXPECT_FALSE(t.doc.GetCurrentSection()->IsHidden());
}

TEST(TemplateFill, HeadersAreFilledAndTextKeepsTheTagsStyle) {
  SimpleFlowDocument doc;
  SimpleTextStyle bold_values;
  bold_values.SetBold(true);
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  SimpleTextRun* run = p->AddTextRun("{{name}}");
  run->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(bold_values);
  // The header is a section of its own. The one call to prepare and the one to fill, both on the
  // document, must reach it as well.
  DocumentSection* header = doc.GetCurrentSection()->GetOrCreateHeaderFooter(1, 1);
  header->AddTextParagraph("Page of {{who}}");
  Template::PrepareTemplateDoc(doc, "{{", "}}", false);
  // An object with "text" fills like a plain string, as the value of "who" does.
  FillJson(doc, R"({"name": {"text": "Ann"}, "who": "Bob"})");
  std::string shown;
  test::DumpVisible(*header, shown);
  EXPECT_EQ(shown, "P:Page of Bob\n");
  // The tag's node stays in the paragraph after filling and holds the new text as its child. That
  // run must take over the bold style of the run the tag was written in.
  const auto* node = static_cast<const SimpleTemplateNode*>(p->FirstChild());
  ASSERT_TRUE(IsTemplateNode(node));
  const auto* filled = static_cast<const SimpleTextRun*>(node->FirstChild());
  EXPECT_EQ(filled->GetText().ToStdString(), "Ann");
  ASSERT_NE(filled->GetTextStyleRef().Resolve(), nullptr);
  EXPECT_TRUE(filled->GetTextStyleRef().Resolve()->GetBold());
}

TEST(TemplateFill, FillErrors) {
  struct Case {
    std::vector<std::string> lines;
    const char* json;
    bool strict;
    const char* message;
  };
  // Strict mode turns a missing key into an error, for values and loops alike. A loop over null
  // fails even without it, though a missing loop key is accepted there. Numbers are not converted
  // to text, and items of a loop must be objects.
  const Case cases[] = {
      {{"{{name}}"}, "{}", true, "Template error: Template value missing with strict mode enabled for tag: 'name'"},
      {{"{{loop xs}}{{endloop}}"}, "{}", true, "Template error: Template value missing with strict mode enabled for tag: 'loop xs'"},
      {{"{{loop xs}}{{endloop}}"}, R"({"xs": "no"})", false, "Template error: The JSON value for the loop 'loop xs' is not an array."},
      {{"{{loop xs}}{{endloop}}"}, R"({"xs": null})", false, "Template error: The JSON value for the loop 'loop xs' is not an array."},
      {{"{{n}}"}, R"({"n": 3})", false, "Template error: Text replacement value must be a string in the input JSON. Tag: 'n'."},
      {{"{{loop xs}}{{v}}{{endloop}}"}, R"({"xs": ["s"]})", false, "Template error: The loop array argument for 'loop xs' with index [0] is not a JSON object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TemplateDoc t(c.lines);
    t.Prepare();
    // Here the whole message is compared, since it names the tag and, for a bad item, its index.
    EXPECT_EQ(ErrorOf([&] { FillJson(t.doc, c.json, c.strict); }), c.message);
  }
}

TEST(TemplateFill, ListsContinueOrRestartTheirNumbering) {
  {
    TemplateDoc t;
    // The loop starts in the first item and ends in a second one that holds nothing else. That
    // second item must not show: three values give three lines and not four or six.
    t.List({"{{loop xs}}{{v}}", "{{endloop}}"}, true);
    t.Prepare();
    FillJson(t.doc, R"({"xs": [{"v": "a"}, {"v": "b"}, {"v": "c"}]})");
    const std::string shown = Visible(t.doc);
    // Three items of one list.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 3) << shown;
    std::vector<SimpleList*> lists;
    for (iContentElement* c = t.doc.GetCurrentSection()->FirstChild(); c != nullptr; c = c->GetNextSibling())
      if (!c->IsHidden() && IsA(c, ElementKind::kParagraph))
        lists.push_back(static_cast<SimpleParagraph*>(c)->GetListItemInfo()->list);
    ASSERT_EQ(lists.size(), 3u);
    // Items count on together only if they belong to the same list object, so the pointers are
    // compared and not any printed numbers.
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_EQ(lists[1], lists[2]);
  }
  {
    // Now the loop encloses a whole list instead of running inside one.
    TemplateDoc t({"{{loop xs}}"});
    t.List({"one", "two"}, true);
    t.doc.GetCurrentSection()->AddTextParagraph("{{endloop}}");
    t.Prepare();
    // The items can be empty objects, as the loop's content reads no keys. Two rounds of two items
    // make the four entries expected below.
    FillJson(t.doc, R"({"xs": [{}, {}]})");
    std::vector<SimpleList*> lists;
    for (iContentElement* c = t.doc.GetCurrentSection()->FirstChild(); c != nullptr; c = c->GetNextSibling())
      if (!c->IsHidden() && IsA(c, ElementKind::kParagraph) && static_cast<SimpleParagraph*>(c)->GetListItemInfo())
        lists.push_back(static_cast<SimpleParagraph*>(c)->GetListItemInfo()->list);
    ASSERT_EQ(lists.size(), 4u);
    // Each repetition's list starts anew.
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_EQ(lists[2], lists[3]);
    EXPECT_NE(lists[0], lists[2]);
  }
}

TEST(TemplateFill, RowLoops) {
  {
    TemplateDoc t;
    // Both tags are in the second row, so only that row repeats and the header row is shown once.
    t.Table(2, {{"head", "er"}, {"{{loop rs}}{{a}}", "{{b}}{{endloop}}"}});
    t.Prepare();
    FillJson(t.doc, R"({"rs": [{"a": "1", "b": "x"}, {"a": "2", "b": "y"}]})");
    EXPECT_EQ(Visible(t.doc), "R:head|er|\nR:1|x|\nR:2|y|\n");
  }
  {
    TemplateDoc t;
    // The endloop stands alone in a row of its own. That row is dropped as a whole, including the
    // text in its other cell.
    t.Table(2, {{"{{loop rs}}{{a}}", "b"}, {"{{endloop}}", "dropped"}, {"tail", "t"}});
    t.Prepare();
    FillJson(t.doc, R"({"rs": [{"a": "1"}, {"a": "2"}]})");
    EXPECT_EQ(Visible(t.doc), "R:1|b|\nR:2|b|\nR:tail|t|\n");
    // The same document is filled again without a reset in between. With no items the loop's rows
    // vanish, and only the row behind it stays.
    FillJson(t.doc, R"({"rs": []})");
    EXPECT_EQ(Visible(t.doc), "R:tail|t|\n");
  }
}

TEST(TemplateDirectives, TextImagesAndQRCodes) {
  // A value can be an object whose properties choose what is written at the tag.
  struct Case {
    const char* json;
    const char* visible;  // or the error's first line
  };
  // Lengths end up in points: "1in" and "2.54cm" give 72, and "16px" gives 16 * 72 / 96 = 12. A
  // width or height goes before "size", so width 100 with size 50 makes 100x50. If several
  // directives are present, image_url goes before text, and markdown before html even when it is
  // empty. A number among the text lines leaves an empty line.
  const Case cases[] = {
      {R"({"v": {"text": "plain"}})", "P:<plain>\n"},
      {R"({"v": {"text_lines": ["a", 1, "b"]}})", "P:<a\n\nb>\n"},
      {R"({"v": {"text_lines": []}})", "P:<>\n"},
      {R"({"v": {"text_lines": "a"}})", "Template error: text_lines directive requires an array"},
      {R"({"v": {"text": "t", "image_url": "pic.png", "size": 10}})", "P:<[image 10x10 url=pic.png]>\n"},
      {R"({"v": {"image_url": "p.png", "width": 100}})",
       "Template error: The image_url directive requires 'width' and 'height' properties, or 'size' property"},
      {R"({"v": {"image_url": "p.png", "width": 100, "size": 50}})", "P:<[image 100x50 url=p.png]>\n"},
      {R"({"v": {"image_url": "p.png", "size": "1in"}})", "P:<[image 72x72 url=p.png]>\n"},
      {R"({"v": {"image_url": "p.png", "size": "2.54cm", "height": "16px"}})", "P:<[image 72x12 url=p.png]>\n"},
      {R"({"v": {"image_url": "p.png", "size": true}})", "Template error: Invalid type for image size"},
      {R"({"v": {"image_url": 5, "size": 5}})", "Template error: The image_url property must be a string"},
      {R"({"v": {"image_url": "data:image/png;base64,AAEC", "size": 5}})", "P:<[image 5x5 bytes=3]>\n"},
      {R"({"v": {"qr_code": "hello", "size": 58}})", "P:<[image 58x58 qr=hello]>\n"},
      {R"({"v": {"qr_code": "", "size": 58}})", "Template error: The qr_code property must be non-empty"},
      {R"({"v": {"qr_code": 5, "size": 58}})", "Template error: The qr_code property must be a string"},
      {R"({"v": {"qr_code": "x", "width": 5}})",
       "Template error: The qr_code directive requires 'width' and 'height' properties, or 'size' property"},
      {R"({"v": {"markdown": "", "html": "<b>x</b>"}})", "P:<>\n"},
      {R"({"v": {"html": 5}})", "Template error: HTML replacement value must be a string in the input JSON. Tag: 'v'."},
      {R"({"v": {"markdown": "**x**"}})", "P:<x>\n"},
      {R"({"v": {"html": "<b>bold</b> and <i>not</i>"}})", "P:<bold and not>\n"},
      {R"({"v": {"html": "<b>open"}})", "Template error: Unclosed HTML tag."},
      {R"({"v": true})", "Template error: Text replacement value must be a string in the input JSON. Tag: 'v'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The angle brackets mark where the value begins and ends, so an empty result can still be
    // seen as "<>".
    TemplateDoc t({"<{{v}}>"});
    t.Prepare();
    std::string got;
    const std::string error = FirstLine(ErrorOf([&] {
      FillJson(t.doc, c.json);
      // Reached only if the fill did not throw. The comparison below then takes the dump on
      // success and the first line of the error otherwise.
      got = Visible(t.doc);
    }));
    EXPECT_EQ(error == "(no error)" ? got : error, c.visible);
  }
}

TEST(TemplateDirectives, ErrorCorrectionLevels) {
  struct Case {
    const char* level;
    double expected;  // -1: the property error
  };
  // Letters must be a single capital, so "l" and "LM" are refused. Numbers are rounded, so 2.6
  // becomes 3, and have to lie from 0 to 3 afterwards.
  const Case cases[] = {{"null", 2}, {"\"L\"", 0}, {"\"H\"", 3}, {"3", 3}, {"2.6", 3}, {"\"l\"", -1},
                        {"\"LM\"", -1}, {"\"X\"", -1}, {"4", -1}, {"-1", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    TemplateDoc t({"{{v}}"});
    t.Prepare();
    // The JSON is left open here so that the level can be added as a further property; the two
    // closing braces follow below.
    std::string json = R"({"v": {"qr_code": "abc", "size": 29)";
    // "null" stands for leaving the property out, not for a JSON null. This case checks the
    // default level, 2.
    if (std::string(c.level) != "null") {
      json += R"(, "error_correction_level": )";
      json += c.level;
    }
    json += "}}";
    const std::string error = ErrorOf([&] { FillJson(t.doc, json); });
    if (c.expected < 0) {
      EXPECT_EQ(error,
                "Template error: The error_correction_level property must be one of: 'L' or 0 (lowest error "
                "correction), 'M' or 1, 'Q' or 2, or 'H' or 3 (highest error correction).");
      continue;
    }
    ASSERT_EQ(error, "(no error)");
    const SimpleImage* image = nullptr;
    // Searches the whole tree with a stack of its own and stops at the first image. Elements that
    // can't have children give null from AsContentNode and are not followed further.
    std::vector<iContentElement*> stack{t.doc.GetBody()};
    while (!stack.empty() && image == nullptr) {
      iContentElement* e = stack.back();
      stack.pop_back();
      if (IsA(e, ElementKind::kImage)) image = static_cast<const SimpleImage*>(e);
      if (iContentNode* n = e->AsContentNode())
        for (iContentElement* x = n->FirstChild(); x != nullptr; x = x->GetNextSibling()) stack.push_back(x);
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetECCLevel(), c.expected);
  }
}

TEST(TemplateDirectives, QRTextTooLongFailsTheFillNamingTheTag) {
  TemplateDoc t({"{{code}}"});
  t.Prepare();
  std::string json = R"({"code": {"qr_code": ")";
  // 8000 digits are more than the 7089 that the largest QR code can hold at its lowest error
  // correction, so no size or level can make the text fit.
  json.append(8000, '7');
  json += R"(", "size": 58}})";
  EXPECT_EQ(ErrorOf([&] { FillJson(t.doc, json); }),
            "Template error: The qr_code text is too long for a QR code. Tag: 'code'.");
  // The failed fill left the template as prepared.
  EXPECT_EQ(Visible(t.doc), "P:{{code}}\n");
}

TEST(TemplateDirectives, TableCells) {
  struct Case {
    const char* json;
    const char* visible;
  };
  // The values are written into cells that exist already, from the tag's cell on. A row that gets
  // fewer values than it has cells is emptied behind them, so ["a"] also clears "old". Rows
  // without data keep their text. Too many columns are an error, but a third data row in a table
  // of two is left out silently.
  const Case cases[] = {
      {R"({"c": {"table_cells": [["a", "b"]]}})", "R:a|b||\nR:d|e|f|\n"},
      {R"({"c": {"table_cells": [["a"], ["x", "y", "z"]]}})", "R:a|||\nR:x|y|z|\n"},
      {R"({"c": {"table_cells": [["a", "b", "c", "d"]]}})",
       "Template error: Not enough table columns (3 available) to display autofill row content (4 required)"},
      {R"({"c": {"table_cells": [[1]]}})", "Template error: Text replacement value must be a string in the input JSON. Tag: 'c'."},
      {R"({"c": {"table_cells": "x"}})", "Template error: Table cell directive input must be two-dimensional array"},
      {R"({"c": {"table_cells": ["x"]}})", "Template error: Table cells directive input data must be a two-dimensional array"},
      {R"({"c": {"table_cells": [["a"], ["b"], ["c"]]}})", "R:a|||\nR:b|||\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TemplateDoc t;
    t.Table(3, {{"{{c}}", "old", ""}, {"d", "e", "f"}});
    t.Prepare();
    std::string got;
    const std::string error = FirstLine(ErrorOf([&] {
      FillJson(t.doc, c.json);
      got = Visible(t.doc);
    }));
    EXPECT_EQ(error == "(no error)" ? got : error, c.visible);
  }
  // In a plain paragraph there is no cell to start from, so correct data fails as well.
  TemplateDoc outside({"{{c}}"});
  outside.Prepare();
  EXPECT_EQ(ErrorOf([&] { FillJson(outside.doc, R"({"c": {"table_cells": [["a"]]}})"); }),
            "Template error: Table cell directive outside of predefined table cell");
}

TEST(TemplateDirectives, InsertRowsWithSpans) {
  struct Case {
    const char* json;
    const char* visible;
  };
  // The row with the tag is replaced by the inserted rows, or just removed if there are none. The
  // dump marks a span as "<2>". A row keeps three cells whatever the spans: after "wide<2>" the
  // "z" comes next and an empty cell last.
  const Case cases[] = {
      {R"({"r": {"insert_rows": []}})", "R:h|h|h|\nR:t|t|t|\n"},
      {R"({"r": {"insert_rows": [["a"], ["b"]]}})", "R:h|h|h|\nR:a|||\nR:b|||\nR:t|t|t|\n"},
      {R"({"r": {"insert_rows": [[{"text": "wide", "col_span": 2}, "z"]]}})", "R:h|h|h|\nR:wide<2>|z||\nR:t|t|t|\n"},
      {R"({"r": {"insert_rows": [[{"text": "wide", "col_span": "2"}]]}})", "R:h|h|h|\nR:wide<2>|||\nR:t|t|t|\n"},
      {R"({"r": {"insert_rows": [[{"text": "w", "col_span": 2.5}]]}})", "Template error: The provided col_span is not an integer: "},
      {R"({"r": {"insert_rows": [[{"text": "w", "col_span": 0}]]}})", "Template error: Provided col_span 0 must be positive"},
      {R"({"r": {"insert_rows": [[{"text": "w", "col_span": -1}]]}})", "Template error: Provided col_span -1 must be positive"},
      {R"({"r": {"insert_rows": [[{"text": "w", "col_span": "-3"}]]}})", "Template error: Provided col_span -3 must be positive"},
      {R"({"r": {"insert_rows": [[{"text": "w", "col_span": 4}]]}})",
       "Template error: The cell in column 0 has col_span 4 which causes the inserted row to overflow the table width 3"},
      {R"({"r": {"insert_rows": [[{"text": "w", "row_span": 2}]]}})",
       "Template error: The cell in inserted row 0 has row_span 2 which causes the cell to overflow the 1 inserted rows"},
      {R"({"r": {"insert_rows": [[{"text": "w", "row_span": 2147483647}]]}})",
       "Template error: The cell in inserted row 0 has row_span 2147483647 which causes the cell to overflow the 1 inserted rows"},
      {R"({"r": {"insert_rows": "x"}})", "Template error: Insert rows directive input must be two-dimensional array"},
  };
  // A span may be a number or a string with one, but has to be whole and positive, and must fit
  // the table's 3 columns or the rows being inserted. The row span of 2147483647 is the largest
  // signed 32-bit value: adding a row index to it would overflow, so the limit check has to avoid
  // that sum.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TemplateDoc t;
    t.Table(3, {{"h", "h", "h"}, {"{{r}}", "", ""}, {"t", "t", "t"}});
    t.Prepare();
    std::string got;
    const std::string error = FirstLine(ErrorOf([&] {
      FillJson(t.doc, c.json);
      got = Visible(t.doc);
    }));
    EXPECT_EQ(error == "(no error)" ? got : error, c.visible);
  }
  TemplateDoc second;
  // The tag stands in the second column, which is refused because inserted rows begin at the
  // first.
  second.Table(2, {{"x", "{{r}}"}});
  second.Prepare();
  EXPECT_EQ(ErrorOf([&] { FillJson(second.doc, R"({"r": {"insert_rows": [["a"]]}})"); }),
            "Template error: Use the first column to insert rows");
  TemplateDoc outside({"{{r}}"});
  outside.Prepare();
  // The shape of the data is checked before the place of the tag, so the number 3 gives the error
  // about the array even outside a table. The same document is then filled again with correct data
  // and fails over its place.
  EXPECT_EQ(ErrorOf([&] { FillJson(outside.doc, R"({"r": {"insert_rows": 3}})"); }),
            "Template error: Insert rows directive input must be two-dimensional array");
  EXPECT_EQ(ErrorOf([&] { FillJson(outside.doc, R"({"r": {"insert_rows": [["a"]]}})"); }),
            "Template error: Insert rows directive outside of predefined table cell");
}

// For every directive and construct: filling with one dictionary and then
// with another gives what a fresh preparation filled once with the second
// gives, also when a failed fill came in between.
TEST(TemplateRefill, RefillEqualsOneFill) {
  struct Case {
    const char* name;
    // Builds the template into a new document. Each case needs three equal but separate ones, and
    // a function can be run again for each.
    std::function<void(TemplateDoc&)> build;
    const char* first;
    const char* second;
  };
  // The returned function holds its own copy of the lines, because it is called long after the
  // argument of this call is gone.
  auto lines = [](std::vector<std::string> l) {
    return [l](TemplateDoc& t) {
      for (const std::string& s : l) t.doc.GetCurrentSection()->AddTextParagraph(StringRef(s));
    };
  };
  // In many cases the first dictionary makes more content than the second, for example three loop
  // rounds and then one, so anything left over from the first fill would show. The list loop goes
  // the other way and grows from two items to three.
  const std::vector<Case> cases = {
      {"value", lines({"Hi {{n}}"}), R"({"n": "a"})", R"({"n": "bb"})"},
      {"hidden value", lines({"Hi {{n}}"}), R"({"n": ""})", R"({"n": "b"})"},
      {"if", lines({"{{if f}}", "yes", "{{else}}", "no", "{{endif}}"}), R"({"f": true})", R"({"f": false})"},
      {"loop", lines({"{{loop xs}}", "<{{v}}>", "{{endloop}}"}), R"({"xs": [{"v": "1"}, {"v": "2"}, {"v": "3"}]})",
       R"({"xs": [{"v": "9"}]})"},
      {"empty loop", lines({"{{loop xs}}{{v}}{{endloop}}"}), R"({"xs": [{"v": "1"}, {"v": "2"}]})", R"({"xs": []})"},
      {"text_lines", lines({"{{v}}"}), R"({"v": {"text_lines": ["a", "b"]}})", R"({"v": {"text": "c"}})"},
      {"image", lines({"{{v}}"}), R"({"v": {"image_url": "a.png", "size": 5}})", R"({"v": {"image_url": "b.png", "size": 7}})"},
      {"qr", lines({"{{v}}"}), R"({"v": {"qr_code": "one", "size": 29}})", R"({"v": {"qr_code": "two", "size": 58}})"},
      {"table_cells",
       [](TemplateDoc& t) { t.Table(2, {{"{{c}}", "x"}, {"y", "z"}}); },
       R"({"c": {"table_cells": [["a", "b"], ["c", "d"]]}})", R"({"c": {"table_cells": [["e"]]}})"},
      {"insert_rows",
       [](TemplateDoc& t) { t.Table(2, {{"{{r}}", ""}, {"t", "t"}}); },
       R"({"r": {"insert_rows": [[{"text": "a", "col_span": 2}], ["b", "c"], ["d"]]}})", R"({"r": {"insert_rows": [["e"]]}})"},
      {"row loop",
       [](TemplateDoc& t) { t.Table(2, {{"{{loop rs}}{{a}}", "{{endloop}}"}, {"t", "t"}}); },
       R"({"rs": [{"a": "1"}, {"a": "2"}]})", R"({"rs": [{"a": "3"}]})"},
      {"list loop",
       [](TemplateDoc& t) { t.List({"{{loop xs}}{{v}}", "{{endloop}}"}, true); },
       R"({"xs": [{"v": "1"}, {"v": "2"}]})", R"({"xs": [{"v": "3"}, {"v": "4"}, {"v": "5"}]})"},
      {"html", lines({"Hi {{v}} end"}), R"({"v": {"html": "<p>one</p><p>two <b>three</b></p>"}})",
       R"({"v": {"html": "<i>four</i>"}})"},
      {"markdown", lines({"{{v}}"}), R"({"v": {"markdown": "# Head\n\n- a\n- b"}})", R"({"v": {"markdown": "plain"}})"},
      {"markup in a loop", lines({"{{loop xs}}<{{v}}>{{endloop}}"}),
       R"({"xs": [{"v": {"html": "<b>1</b>"}}, {"v": {"markdown": "*2*"}}]})", R"({"xs": [{"v": {"html": "3"}}]})"},
  };
  // One dictionary for all cases, with values of a type that the tags refuse. The condition f
  // accepts any value, so the "if" case does not fail.
  const char* failing = R"({"n": 5, "v": 5, "xs": 5, "f": true, "c": 5, "r": {"insert_rows": 5}, "rs": 5})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemplateDoc fresh;
    c.build(fresh);
    fresh.Prepare();
    // Taken before any fill, while the document still shows its tags. This is the state that a
    // failed fill and a reset must both lead back to.
    const std::string prepared = Visible(fresh.doc);
    FillJson(fresh.doc, c.second);
    const std::string once = Visible(fresh.doc);

    TemplateDoc twice;
    c.build(twice);
    twice.Prepare();
    FillJson(twice.doc, c.first);
    // There is no reset between the two calls, so the second fill has to clear away the first
    // one's content by itself.
    FillJson(twice.doc, c.second);
    EXPECT_EQ(Visible(twice.doc), once);

    // A failed fill leaves the template as prepared; the next fill works.
    TemplateDoc failed;
    c.build(failed);
    failed.Prepare();
    // The failing fill comes after one that worked. The document must then show its tags again and
    // not the content of that earlier fill.
    FillJson(failed.doc, c.first);
    const std::string error = ErrorOf([&] { FillJson(failed.doc, failing); });
    // Skips the check for the case that the failing dictionary fills without an error.
    if (error != "(no error)") {
      EXPECT_EQ(Visible(failed.doc), prepared) << error;
    }
    FillJson(failed.doc, c.second);
    EXPECT_EQ(Visible(failed.doc), once);
    // An explicit reset undoes a successful fill too, after several fills and a failure on the
    // same document.
    Template::ResetTemplateDoc(failed.doc);
    EXPECT_EQ(Visible(failed.doc), prepared);
  }
}

TEST(TemplateRefill, RefillsGiveTheirMemoryBack) {
  TemplateDoc t({"{{loop xs}}", "<{{v}}>", "{{endloop}}"});
  t.Prepare();
  std::string json = R"({"xs": [)";
  for (int i = 0; i < 200; ++i) {
    if (i != 0) json += ',';
    json += R"({"v": "x"})";
  }
  json += "]}";
  // The first fill comes before the measurement, because the document is meant to use as much
  // memory after each refill as after one fill, not as little as before any.
  FillJson(t.doc, json);
  const SlabAllocator::Checkpoint after_first = t.doc.GetAllocator().CreateCheckpoint();
  // The count is compared in every round with the first one, so even a small amount kept by each
  // refill fails the test.
  for (int i = 0; i < 5; ++i) {
    FillJson(t.doc, json);
    const SlabAllocator::Checkpoint now = t.doc.GetAllocator().CreateCheckpoint();
    // The same amount in use (a released slab may come back at another
    // address).
    EXPECT_EQ(now.used, after_first.used) << i;
  }
}

TEST(TemplateMends, NestedLoopsAreCappedAndUndone) {
  TemplateDoc t({"{{loop a}}{{loop b}}{{loop c}}x{{endloop}}{{endloop}}{{endloop}}"});
  t.Prepare();
  std::string inner = "[";
  // Each array has 40 empty objects. They have no "b" or "c" of their own, so the inner loops find
  // those arrays at the top level, and the innermost text would be repeated 40 * 40 * 40 = 64000
  // times.
  for (int i = 0; i < 40; ++i) {
    if (i != 0) inner += ',';
    inner += "{}";
  }
  inner += "]";
  std::string json = R"({"a": )";
  json += inner;
  json += R"(, "b": )";
  json += inner;
  json += R"(, "c": )";
  json += inner;
  json += "}";
  TemplateDict dict;
  dict.ReadFromJsonString(StringRef(json));
  // The dictionary carries the limit, so it is made by hand here and the limit set before filling.
  // 20000 is below the 64000 repetitions, so the fill stops part way.
  dict.SetMaxFillElements(20000);
  const std::string error = ErrorOf([&] { Template::FillTemplateDoc(t.doc, dict, nullptr); });
  EXPECT_EQ(error, "Template error: The fill would create more than 20000 elements");
  // What was made before the limit was reached is gone again, and the tags show as after the
  // preparation.
  EXPECT_EQ(Visible(t.doc), "P:{{loop a}}{{loop b}}{{loop c}}x{{endloop}}{{endloop}}{{endloop}}\n");
  // A new dictionary starts with a limit of one million, so the value set above belongs to that
  // one object.
  EXPECT_EQ(TemplateDict().MaxFillElements(), 1000000u);
}

namespace {
// A byte array value that owns its bytes. GetByteRange hands out a pointer into the vector and not
// a copy, so the range is good only as long as this object lives.
class OwnedBytes final : public WorkerVarInner {
public:
  explicit OwnedBytes(std::vector<char> bytes) : m_bytes(std::move(bytes)) {}
  void GetByteRange(WorkerVarByteRange& out) const override {
    out.address = m_bytes.data();
    out.size = m_bytes.size();
  }
  std::vector<char> m_bytes;
};
}  // namespace

TEST(TemplateMends, ImageBuffersOutliveTheirDictionary) {
  TemplateDoc t({"{{pic}}"});
  t.Prepare();
  const SimpleImage* image = nullptr;
  {
    // The dictionary lives only in this block. The image is looked for after the block has ended,
    // so one that still pointed into the dictionary's buffer would be caught with a dangling
    // pointer.
    TemplateDict dict;
    dict.ReadFromJsonString(R"({"pic": {"size": 10}})");
    WorkerVar pic = dict.GetMember("pic");
    // JSON can't carry raw bytes, so the buffer is added to the parsed object afterwards. `pic`
    // refers to the same object as the dictionary's member, which is how the fill gets to see the
    // new entry.
    pic.Set(StringRef("_kyv_image_buffer"), WorkerVar::MakeByteArray(new OwnedBytes({'P', 'N', 'G', '!'})));
    Template::FillTemplateDoc(t.doc, dict, nullptr);
  }
  std::vector<iContentElement*> stack{t.doc.GetBody()};
  // Goes through the whole tree without stopping early; the template has a single tag, so there is
  // one image to find.
  while (!stack.empty()) {
    iContentElement* e = stack.back();
    stack.pop_back();
    if (IsA(e, ElementKind::kImage)) image = static_cast<const SimpleImage*>(e);
    if (iContentNode* n = e->AsContentNode())
      for (iContentElement* x = n->FirstChild(); x != nullptr; x = x->GetNextSibling()) stack.push_back(x);
  }
  ASSERT_NE(image, nullptr);
  // The dictionary and its bytes are gone; the image has its own.
  ASSERT_EQ(image->GetDataLength(), 4u);
  // Length and content are both checked. The bytes have no terminating zero, so the string is made
  // with an explicit length of 4.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->GetData()), 4), "PNG!");
}

TEST(TemplateMends, ImageReferencesFromDataAreReadOnlyUnderThePolicy) {
  TemplateDoc t({"{{a}}{{b}}{{c}}"});
  t.Prepare();
  // The three references are a file URL, a web URL and a relative path. The fill itself succeeds
  // with each of them and makes an image element that only names its reference.
  FillJson(t.doc, R"({"a": {"image_url": "file:///etc/passwd", "size": 5},
                      "b": {"image_url": "http://169.254.169.254/latest", "size": 5},
                      "c": {"image_url": "../secret.png", "size": 5}})");
  std::vector<const SimpleImage*> images;
  std::vector<iContentElement*> stack{t.doc.GetBody()};
  while (!stack.empty()) {
    iContentElement* e = stack.back();
    stack.pop_back();
    if (IsA(e, ElementKind::kImage)) images.push_back(static_cast<const SimpleImage*>(e));
    if (iContentNode* n = e->AsContentNode())
      for (iContentElement* x = n->FirstChild(); x != nullptr; x = x->GetNextSibling()) stack.push_back(x);
  }
  // Three images must exist, or the loop below could pass without having checked anything.
  ASSERT_EQ(images.size(), 3u);
  for (const SimpleImage* image : images) {
    SCOPED_TRACE(image->GetName());
    // No provider of its own: the bytes are read under the document's
    // policy, which by default reads nothing.
    EXPECT_FALSE(image->GetSource());
    EXPECT_EQ(image->GetDataLength(), 0u);
    std::vector<UInt8> bytes;
    std::string why;
    // Resolves the name under the document's own policy, which the test has not changed. The call
    // reports the refusal as false and must leave the byte vector empty.
    EXPECT_FALSE(ResolveImageReference(StringRef(image->GetName()), t.doc.GetImageReferencePolicy(), bytes, why));
    EXPECT_TRUE(bytes.empty());
  }
}
