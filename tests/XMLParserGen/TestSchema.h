/*
 * Ties numeric ids, static tables and element classes together so that a parser root can turn text
 * into typed elements and write them out again. The enum values double as array indexes: a Names
 * value picks a row of kNames, an Ns value a row of kNamespaces, and a Types value a slot in both
 * kFactories and kModels. Child rules map a name and namespace to a type, content models group
 * those rules per parent, and kTables bundles everything with its lengths. Root passes kTables to
 * its base class and feeds it the text. A new element has to extend the enums, arrays and counts
 * in step.
 */
#pragma once
// A small hand-written schema package in the shape the generated ones have:
// a WordprocessingML-like document with ordered, leaf and mixed elements, an
// ignorable extension namespace and the XML namespace for xml:space.
#include <cstring>
#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "XMLParserGen/ParserRootBase.h"
#include "XMLParserGen/UnknownXML.h"

namespace kyv {
namespace XML {
namespace testschema {

constexpr char kMc[] = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kW14[] = "http://schemas.microsoft.com/office/word/2010/wordml";

// Numbering starts at 2 because rows 0 and 1 of kNamespaces are blank, and 0 is what LookupNs
// returns for a URI it does not know.
enum Ns : UInt8 { NS_MC = 2, NS_W = 3, NS_W14 = 4, NS_XML = 5 };
enum Names : UInt16 { E_DOCUMENT = 2, E_BODY, E_P, E_R, E_T, E_PPR, E_JC, E_NOTE, E_B };
// Starts at 5 because slot 4 of kModels is taken by the document node, which has a content model
// but no factory. T_P is 7, so kFactories[7] creates a Paragraph and kModels[7] is kPModel.
enum Types : UInt16 { T_DOCUMENT = 5, T_BODY, T_P, T_R, T_T, T_PPR, T_JC, T_NOTE, T_B };

inline const Namespace kNamespaces[] = {
    {"", "", 0}, {"", "", 0}, {"mc", kMc, 0}, {"w", kW, 0}, {"w14", kW14, 1},
    {"xml", kXmlNamespaceUri, 0}};
// Must keep the order of Names: E_PPR is 7, and kNames[7] is "pPr".
inline const char* const kNames[] = {"", "", "document", "body", "p", "r", "t", "pPr", "jc", "note", "b"};

// The bound 6 is written by hand and has to grow with kNamespaces, or an added row would not be
// found.
inline UInt8 LookupNs(const char* uri, UInt32 len) {
  for (UInt8 i = 2; i < 6; ++i) {
    if (kNamespaces[i].uri == StringRef(uri, len)) return i;
  }
  return 0;
}
// Unlike LookupNs this takes its bound from the array, so a new name is found without touching the
// loop. An unknown name gives 0.
inline UInt16 LookupName(const char* name, UInt32 len) {
  for (UInt16 i = 2; i < sizeof kNames / sizeof kNames[0]; ++i) {
    if (StringRef(kNames[i]) == StringRef(name, len)) return i;
  }
  return 0;
}

// The result is an index into kJcNames: "center" gives 2 and kJcNames[2] is "center" again. Text
// that matches no value gives 0, whose name is the empty string, so both lists must change
// together.
inline UInt16 ParseJc(const char* text, UInt32 len) {
  const StringRef t(text, len);
  return t == "left" ? 1 : t == "center" ? 2 : t == "right" ? 3 : 0;
}
inline const char* const kJcNames[] = {"", "left", "center", "right"};
inline constexpr EnumTypeInfo kJcType{{kKindEnum}, &ParseJc, kJcNames};

class Document : public ParserBranchBase {
public:
  using ParserBranchBase::ParserBranchBase;
  UInt16 GetTypeID() const override { return T_DOCUMENT; }
  ConstArrayRef<AttributeInfo> GetAttributeTable() const override {
    // Being static, the rows outlive the call, which matters because the returned array reference
    // only points at them. The count beside kRows must equal the number of rows.
    static const AttributeInfo kRows[] = {
        {"conformance", &kStringType, &MemberOf<Document, &Document::m_conformance>, NS_W, 1},
        {"Requires", &kStringType, &MemberOf<Document, &Document::m_requires>, NS_MC, 1}};
    return {kRows, 2};
  }
  ST::StringBase m_conformance;
  ST::StringBase m_requires;
};

class Body : public ParserBranchBase {
public:
  using ParserBranchBase::ParserBranchBase;
  UInt16 GetTypeID() const override { return T_BODY; }
};

class Paragraph : public ParserBranchBase {
public:
  using ParserBranchBase::ParserBranchBase;
  UInt16 GetTypeID() const override { return T_P; }
  // Goes with kPRules, the one rule list here whose last column is not zero: pPr has 1 and r has
  // 2.
  bool IsOrdered() const override { return true; }
  ConstArrayRef<AttributeInfo> GetAttributeTable() const override {
    static const AttributeInfo kRows[] = {
        {"rsidR", PlainType(kKindHex4), &MemberOf<Paragraph, &Paragraph::m_rsid>, NS_W, 1},
        {"paraId", PlainType(kKindHex4), &MemberOf<Paragraph, &Paragraph::m_para_id>, NS_W14, 1}};
    return {kRows, 2};
  }
  ST::NumberBase<UInt32> m_rsid;
  ST::NumberBase<UInt32> m_para_id;
};

class Run : public ParserBranchBase {
public:
  using ParserBranchBase::ParserBranchBase;
  UInt16 GetTypeID() const override { return T_R; }
};

class Text : public LeafParserBranch<ST::StringBase, &kStringType> {
public:
  using LeafParserBranch::LeafParserBranch;
  UInt16 GetTypeID() const override { return T_T; }
  ConstArrayRef<AttributeInfo> GetAttributeTable() const override {
    // The attribute is looked up under the XML namespace, so it is xml:space that lands in
    // m_space, not a w: attribute.
    static const AttributeInfo kRows[] = {
        {"space", &kStringType, &MemberOf<Text, &Text::m_space>, NS_XML, 1}};
    return {kRows, 1};
  }
  ST::StringBase m_space;
};

class PPr : public ParserBranchBase {
public:
  using ParserBranchBase::ParserBranchBase;
  UInt16 GetTypeID() const override { return T_PPR; }
};

class Jc : public ParserBranchBase {
public:
  using ParserBranchBase::ParserBranchBase;
  UInt16 GetTypeID() const override { return T_JC; }
  ConstArrayRef<AttributeInfo> GetAttributeTable() const override {
    // Typed by kJcType, so the text passes through ParseJc and m_val holds a number rather than a
    // string.
    static const AttributeInfo kRows[] = {{"val", &kJcType, &MemberOf<Jc, &Jc::m_val>, NS_W, 1}};
    return {kRows, 1};
  }
  ST::EnumBase m_val;
};

class Note : public MixedParserBranch {
public:
  using MixedParserBranch::MixedParserBranch;
  UInt16 GetTypeID() const override { return T_NOTE; }
};

class Bold : public LeafParserBranch<ST::BoolBase, &kBoolType> {
public:
  using LeafParserBranch::LeafParserBranch;
  UInt16 GetTypeID() const override { return T_B; }
};

// The document node is the parent above the root element, so this list decides which root is
// accepted: w:document.
inline const ChildRule kDocNodeRules[] = {{E_DOCUMENT, T_DOCUMENT, NS_W, 0}};
inline const ChildRule kDocumentRules[] = {{E_BODY, T_BODY, NS_W, 0}};
inline const ChildRule kBodyRules[] = {{E_P, T_P, NS_W, 0}, {E_NOTE, T_NOTE, NS_W, 0}};
inline const ChildRule kPRules[] = {{E_PPR, T_PPR, NS_W, 1}, {E_R, T_R, NS_W, 2}};
inline const ChildRule kRRules[] = {{E_B, T_B, NS_W, 0}, {E_T, T_T, NS_W, 0}};
inline const ChildRule kPPrRules[] = {{E_JC, T_JC, NS_W, 0}};
// Shared by the unused low slots and by types that allow no child elements, such as Text, Jc and
// Bold.
inline const ContentModel kEmpty{nullptr, 0, nullptr, 0};
inline const ContentModel kDocNodeModel{kDocNodeRules, 1, nullptr, 0};
inline const ContentModel kDocumentModel{kDocumentRules, 1, nullptr, 0};
inline const ContentModel kBodyModel{kBodyRules, 2, nullptr, 0};
inline const ContentModel kPModel{kPRules, 2, nullptr, 0};
inline const ContentModel kRModel{kRRules, 2, nullptr, 0};
inline const ContentModel kPPrModel{kPPrRules, 1, nullptr, 0};
// A note allows runs through a shared group.
inline const ContentModelLink kNoteLinks[] = {{&kRModel, 0}, {&kPModel, 0}};
// Has no rules of its own. Its children come from the two links: b and t from the run model, pPr
// and r from the paragraph model.
inline const ContentModel kNoteModel{nullptr, 0, kNoteLinks, 2};

// Indexed by type id, so the order is fixed: four blanks, the document node at 4, then the models
// from T_DOCUMENT to T_B.
inline const ContentModel* const kModels[] = {&kEmpty,     &kEmpty,     &kEmpty,    &kEmpty,
                                              &kDocNodeModel, &kDocumentModel, &kBodyModel, &kPModel,
                                              &kRModel,    &kEmpty,     &kPPrModel, &kEmpty,
                                              &kNoteModel, &kEmpty};
inline const ElementFactory kFactories[] = {nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            &CreateElementOf<Document>,
                                            &CreateElementOf<Body>,
                                            &CreateElementOf<Paragraph>,
                                            &CreateElementOf<Run>,
                                            &CreateElementOf<Text>,
                                            &CreateElementOf<PPr>,
                                            &CreateElementOf<Jc>,
                                            &CreateElementOf<Note>,
                                            &CreateElementOf<Bold>};

// The literal counts are the lengths of the arrays before them: 11 names, 6 namespaces, 14
// factories and 14 models.
inline const SchemaTables kTables{&LookupNs, &LookupName, kNames, 11, kNamespaces, 6,
                                  kFactories, 14, kModels, 14};

// A root over a copy of the text.
class Root : public ParserRootBase {
public:
  // The input is set in the body, after m_xml has been filled, because the filter is given a
  // pointer into that string. An empty text sets no input at all.
  explicit Root(const std::string& xml = "")
      : ParserRootBase(nullptr, "test", &kTables), m_xml(xml) {
    if (!xml.empty()) {
      SetInput(std::make_unique<Filters::ExtBufInputFilter>(m_xml.data(), static_cast<UInt32>(m_xml.size())));
    }
  }
  // Collects the document in memory and returns it as a string of explicit length, so a zero byte
  // would not cut it short.
  std::string Write(UInt8 default_ns = 0) {
    Filters::MemoryFilter sink(256, false);
    {
      // Flushed, and then destroyed at the end of this block, before the sink's buffer is read
      // below.
      Filters::FilterWriter out(sink);
      WriteDocument(out, default_ns);
      out.Flush();
    }
    return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
  }

private:
  // Backs the input filter, so it must not be changed while a parse may still read from it.
  std::string m_xml;
};

}  // namespace testschema
}  // namespace XML
}  // namespace kyv
