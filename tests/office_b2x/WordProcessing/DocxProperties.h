/*
 * Turns the XML parts of a converted package into plain text lines that a comparison can match one
 * by one. The constructor does all the work: it parses the parts, indexes the styles, walks the
 * body, then adds the comments and the counts of drawings and images. The paragraph and table
 * builders read the style index, the document defaults and the numbering, so these have to be in
 * place before the first body element is visited. VmlPictureSizes stands apart and parses the XML
 * it is given by itself.
 */
#pragma once
// The formatting lines of a converted package, built the way the fixtures'
// .props files were recorded from LibreOffice's conversion: each paragraph's
// properties resolved through its style chain and the document defaults,
// tables with their grid and cells, image parts and picture sizes.
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "office_b2x/WordProcessing/DocxReading.h"

namespace kyv::doc_testing {

// The result is complete once the constructor returns. The parsed XML documents are members, and a
// tinyxml2 document can't be copied, so an object of this class can't be copied either.
class PropertyLines {
public:
  // A part that is absent leaves its document without a root, and the steps that depend on it are
  // skipped. With no parts at all the result is the two lines "drawn 0" and "images 0".
  explicit PropertyLines(const std::map<std::string, std::string>& parts) {
    // Parse copies the text into the document, so the element pointers kept later don't depend on
    // the map that was passed in.
    auto load = [&](tinyxml2::XMLDocument& d, const char* name) {
      const auto it = parts.find(name);
      if (it != parts.end()) d.Parse(it->second.c_str());
    };
    load(doc_, "word/document.xml");
    load(styles_, "word/styles.xml");
    load(numbering_, "word/numbering.xml");
    if (auto* root = styles_.RootElement()) {
      for (auto* s = root->FirstChildElement("w:style"); s; s = s->NextSiblingElement("w:style")) {
        const char* id = s->Attribute("w:styleId");
        // With a repeated style id the last one in the part wins.
        if (id) byId_[id] = s;
        const char* type = s->Attribute("w:type");
        const char* def = s->Attribute("w:default");
        // Character and table styles can be marked as default too, so the type is tested; without
        // that test one of them could take the place of the default paragraph style.
        if (type && def && std::string(type) == "paragraph" && (std::string(def) == "1" || std::string(def) == "true"))
          defaultPara_ = id ? id : "";
      }
      // These defaults are the last level that a property lookup falls back to.
      if (auto* d = root->FirstChildElement("w:docDefaults"))
        if (auto* p = d->FirstChildElement("w:pPrDefault")) defaults_ = p->FirstChildElement("w:pPr");
    }
    const auto* body = doc_.RootElement() ? doc_.RootElement()->FirstChildElement("w:body") : nullptr;
    if (body) {
      // Direct children are visited in document order, so paragraph lines and table lines
      // interleave as they do in the body. Other elements, such as w:sectPr, give no line.
      for (auto* e = body->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (IsName(e, "w:p")) lines.push_back(paragraph(e));
        else if (IsName(e, "w:tbl")) table(e);
      }
    }
    if (const auto it = parts.find("word/comments.xml"); it != parts.end()) {
      tinyxml2::XMLDocument c;
      c.Parse(it->second.c_str());
      const auto* root = c.RootElement();
      for (auto* e = root ? root->FirstChildElement("w:comment") : nullptr; e; e = e->NextSiblingElement("w:comment")) {
        std::string text;
        // A flag, not a test for empty text, decides on the separator, so an empty first paragraph
        // still counts: paragraphs "" and "b" give "/b", and "a" and "b" give "a/b".
        bool first = true;
        for (auto* p = e->FirstChildElement("w:p"); p; p = p->NextSiblingElement("w:p")) {
          if (!first) text += "/";
          first = false;
          // Goes down through every level, so text inside a nested element such as a hyperlink is
          // found as well. It is a std::function because the lambda has to call itself.
          std::function<void(const tinyxml2::XMLElement*)> walk = [&](const tinyxml2::XMLElement* x) {
            for (auto* k = x->FirstChildElement(); k; k = k->NextSiblingElement()) {
              if (IsName(k, "w:t") && k->GetText()) text += k->GetText();
              walk(k);
            }
          };
          walk(p);
        }
        const char* author = e->Attribute("w:author");
        const char* initials = e->Attribute("w:initials");
        // An absent author or initials leaves its field empty but keeps both bars, so the number
        // of fields before the text stays the same.
        lines.push_back(std::string("comment ") + (author ? author : "") + "|" + (initials ? initials : "") + "|" + text);
      }
    }
    // VML groups and shapes that are no picture.
    int drawn = 0;
    // Visits the whole document, tables and the insides of groups included. A group holding two
    // v:rect and one v:shape with a linked picture adds 3: the group itself and the two
    // rectangles.
    std::function<void(const tinyxml2::XMLElement*)> count = [&](const tinyxml2::XMLElement* e) {
      for (auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const std::string n = c->Name();
        if (n == "v:group" || n == "v:shape" || n == "v:rect" || n == "v:oval" || n == "v:line" || n == "v:roundrect") {
          const auto* data = c->FirstChildElement("v:imagedata");
          // A group counts whatever it holds. The other shapes count unless they have a
          // v:imagedata child with an r:id, which makes them a picture.
          if (n == "v:group" || !data || !data->Attribute("r:id")) ++drawn;
        }
        count(c);
      }
    };
    if (doc_.RootElement()) count(doc_.RootElement());
    lines.push_back("drawn " + std::to_string(drawn));
    int images = 0;
    // Counts stored parts, not their uses: a picture part shown twice in the text adds one. The
    // rfind from position 0 is a prefix test.
    for (const auto& [name, data] : parts)
      if (name.rfind("word/media/", 0) == 0) ++images;
    lines.push_back("images " + std::to_string(images));
  }

  // In this order: body paragraphs and tables, comments, the drawn count, the image count.
  std::vector<std::string> lines;

private:
  // Accepts a null element, so the result of a FirstChildElement lookup can be passed straight in
  // without a test of its own.
  static const char* Attr(const tinyxml2::XMLElement* e, const char* name) { return e ? e->Attribute(name) : nullptr; }

  // Lists the property levels from nearest to farthest: the paragraph's own w:pPr, its style, each
  // style that one is based on, then the document defaults. Entries may be null where a level has
  // no w:pPr, so whoever reads the list has to skip those.
  std::vector<const tinyxml2::XMLElement*> chain(const tinyxml2::XMLElement* pPr, std::string sid) const {
    std::vector<const tinyxml2::XMLElement*> out{pPr};
    std::set<std::string> seen;
    // The set of visited ids ends a circular w:basedOn: with A based on B and B based on A, the
    // list gets A and B once each. An id with no style behind it ends the chain too.
    while (!sid.empty() && byId_.count(sid) && seen.insert(sid).second) {
      const auto* s = byId_.at(sid);
      out.push_back(s->FirstChildElement("w:pPr"));
      const char* base = Attr(s->FirstChildElement("w:basedOn"), "w:val");
      sid = base ? base : "";
    }
    out.push_back(defaults_);
    return out;
  }

  // Resolves one attribute at a time: a level that has the element but none of the names is passed
  // over. If the paragraph has w:ind with w:left 720 and its style has w:left 360 and w:hanging
  // 360, the left indent is 720 and the hanging one is still 360. The order of the names matters
  // within one element; a nearer level wins under either name. Null means that no level sets it.
  static const char* find(const std::vector<const tinyxml2::XMLElement*>& levels, const char* element,
                          std::initializer_list<const char*> names) {
    for (const auto* e : levels) {
      if (!e) continue;
      const auto* x = e->FirstChildElement(element);
      if (!x) continue;
      for (const char* n : names)
        if (const char* v = x->Attribute(n)) return v;
    }
    return nullptr;
  }

  // Unlike find, this takes the nearest element whole: attributes and children of the same element
  // farther down the chain don't fill in what it lacks.
  static const tinyxml2::XMLElement* element(const std::vector<const tinyxml2::XMLElement*>& levels, const char* name) {
    for (const auto* e : levels)
      if (e && e->FirstChildElement(name)) return e->FirstChildElement(name);
    return nullptr;
  }

  // Follows the two steps of the numbering part: w:num leads to a w:abstractNum, whose w:lvl for
  // the given level holds the format. The result is empty when a link on this path is missing. A
  // numId of "0" also gives empty, since it is the way a paragraph switches off the numbering of
  // its style.
  std::string numFormat(const char* numId, const std::string& ilvl) const {
    const auto* root = numbering_.RootElement();
    if (!root || !numId || std::string(numId) == "0") return "";
    for (auto* n = root->FirstChildElement("w:num"); n; n = n->NextSiblingElement("w:num")) {
      if (!Attr(n, "w:numId") || std::string(Attr(n, "w:numId")) != numId) continue;
      const char* a = Attr(n->FirstChildElement("w:abstractNumId"), "w:val");
      for (auto* an = root->FirstChildElement("w:abstractNum"); an; an = an->NextSiblingElement("w:abstractNum")) {
        if (!a || !Attr(an, "w:abstractNumId") || std::string(Attr(an, "w:abstractNumId")) != a) continue;
        for (auto* lv = an->FirstChildElement("w:lvl"); lv; lv = lv->NextSiblingElement("w:lvl"))
          if (Attr(lv, "w:ilvl") && ilvl == Attr(lv, "w:ilvl")) {
            const char* f = Attr(lv->FirstChildElement("w:numFmt"), "w:val");
            return f ? f : "";
          }
      }
    }
    return "";
  }

  std::string paragraph(const tinyxml2::XMLElement* p) const {
    const auto* pPr = p->FirstChildElement("w:pPr");
    const char* ps = Attr(pPr ? pPr->FirstChildElement("w:pStyle") : nullptr, "w:val");
    const std::string sid = ps ? ps : defaultPara_;
    // Without a style the paragraph has the implicit Normal style.
    std::string name = "normal";
    // Compares by style name, not by id, with blanks dropped and ASCII letters in lower case:
    // "Heading 1" becomes "heading1". An id that the styles part doesn't define keeps "normal".
    if (byId_.count(sid)) {
      const char* n = Attr(byId_.at(sid)->FirstChildElement("w:name"), "w:val");
      name.clear();
      for (const char* c = n ? n : ""; *c; ++c)
        if (*c != ' ') name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    const auto levels = chain(pPr, sid);
    auto or_ = [](const char* v, const char* d) { return std::string(v ? v : d); };
    std::string jc = or_(find(levels, "w:jc", {"w:val"}), "left");
    // The direction-neutral values are folded into left and right, so that either spelling gives
    // the same line.
    if (jc == "start") jc = "left";
    if (jc == "end") jc = "right";
    if (jc == "distribute") jc = "both";
    const std::string left = or_(find(levels, "w:ind", {"w:left", "w:start"}), "0");
    const std::string right = or_(find(levels, "w:ind", {"w:right", "w:end"}), "0");
    const char* hanging = find(levels, "w:ind", {"w:hanging"});
    std::string first = or_(find(levels, "w:ind", {"w:firstLine"}), "0");
    // A hanging indent is written as a negative first-line indent: w:hanging 360 gives "-360". A
    // hanging value of "0" leaves w:firstLine in force. The value has to be a whole number, as
    // std::stoi throws on other text.
    if (hanging && std::string(hanging) != "0") first = std::to_string(-std::stoi(hanging));
    const std::string before = or_(find(levels, "w:spacing", {"w:before"}), "0");
    const std::string after = or_(find(levels, "w:spacing", {"w:after"}), "0");
    // With the rule "auto" the value is in 240ths of a line, so 240 is single spacing.
    const std::string line = or_(find(levels, "w:spacing", {"w:line"}), "240");
    const std::string rule = or_(find(levels, "w:spacing", {"w:lineRule"}), "auto");
    const auto* k = element(levels, "w:keepNext");
    const char* kv = Attr(k, "w:val");
    // The bare element means on. An explicit "0", "false" or "off" on the nearest level switches
    // off what a style farther away turns on.
    const bool kwn = k && !(kv && (std::string(kv) == "0" || std::string(kv) == "false" || std::string(kv) == "off"));
    std::string tabs;
    // Tab stops come from the paragraph's own properties, not from the style chain. Stops at 720
    // left and 1440 right give "720left,1440right".
    if (const auto* t = pPr ? pPr->FirstChildElement("w:tabs") : nullptr) {
      for (auto* tab = t->FirstChildElement("w:tab"); tab; tab = tab->NextSiblingElement("w:tab")) {
        const std::string val = or_(tab->Attribute("w:val"), "");
        if (val == "clear") continue;
        tabs += (tabs.empty() ? "" : ",") + or_(tab->Attribute("w:pos"), "") + val;
      }
    }
    const auto* numPr = element(levels, "w:numPr");
    const char* numId = numPr ? Attr(numPr->FirstChildElement("w:numId"), "w:val") : nullptr;
    const std::string ilvl = numPr && numPr->FirstChildElement("w:ilvl") ? or_(Attr(numPr->FirstChildElement("w:ilvl"), "w:val"), "0") : "0";
    const std::string f = numFormat(numId, ilvl);
    // Each format other than "bullet" and "none" is reported as a number, so decimal and roman
    // lists look alike here. The level counts from zero: a bullet on the first level is
    // "bullet/0".
    const std::string list = (f.empty() || f == "none") ? "-" : (f == "bullet" ? "bullet/" : "number/") + ilvl;
    return "p style=" + name + " jc=" + jc + " ind=" + left + "," + right + "," + first + " sp=" + before + "," +
           after + " line=" + line + "/" + rule + " kwn=" + (kwn ? "1" : "0") + " tabs=" + (tabs.empty() ? "-" : tabs) +
           " list=" + list;
  }

  // Adds a grid line with the column widths, then one cells line per row. It calls itself for
  // nested tables, so a one-row table with another one-row table inside gives grid, grid, cells,
  // cells: the inner table is complete before the outer row's line.
  void table(const tinyxml2::XMLElement* t) {
    std::string grid = "grid";
    if (const auto* g = t->FirstChildElement("w:tblGrid"))
      for (auto* c = g->FirstChildElement("w:gridCol"); c; c = c->NextSiblingElement("w:gridCol"))
        grid += std::string(" ") + (c->Attribute("w:w") ? c->Attribute("w:w") : "");
    lines.push_back(grid);
    for (auto* tr = t->FirstChildElement("w:tr"); tr; tr = tr->NextSiblingElement("w:tr")) {
      std::string cells = "cells";
      std::vector<const tinyxml2::XMLElement*> inner;
      for (auto* tc = tr->FirstChildElement("w:tc"); tc; tc = tc->NextSiblingElement("w:tc")) {
        const auto* pr = tc->FirstChildElement("w:tcPr");
        const char* span = Attr(pr ? pr->FirstChildElement("w:gridSpan") : nullptr, "w:val");
        const auto* v = pr ? pr->FirstChildElement("w:vMerge") : nullptr;
        const char* fill = Attr(pr ? pr->FirstChildElement("w:shd") : nullptr, "w:fill");
        // No shading and the fill "auto" both become "-". Hex colours are put in upper case, so
        // the case of the letters makes no difference to the comparison.
        std::string f = fill && std::string(fill) != "auto" ? fill : "-";
        for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Each cell reads span/merge/fill. A w:vMerge without a value continues the cell above,
        // hence "continue". A cell two columns wide with a grey fill gives "2/-/D9D9D9", a plain
        // one "1/-/-".
        cells += std::string(" ") + (span ? span : "1") + "/" + (v ? (Attr(v, "w:val") ? Attr(v, "w:val") : "continue") : "-") + "/" + f;
        for (auto* it = tc->FirstChildElement("w:tbl"); it; it = it->NextSiblingElement("w:tbl")) inner.push_back(it);
      }
      // Nested tables come after their cell in the recorded order; they are
      // listed before the row's own line there.
      for (const auto* it : inner) table(it);
      lines.push_back(cells);
    }
  }

  tinyxml2::XMLDocument doc_, styles_, numbering_;
  // The pointers here and in defaults_ belong to styles_ and are valid as long as that document is
  // neither parsed again nor destroyed.
  std::map<std::string, const tinyxml2::XMLElement*> byId_;
  // Stays empty when no paragraph style is marked as default; the name "normal" is then used for a
  // paragraph without a style.
  std::string defaultPara_;
  const tinyxml2::XMLElement* defaults_ = nullptr;
};

// The width and height in points of every VML picture (a v:shape holding
// v:imagedata) of a part, in document order.
inline std::vector<std::pair<double, double>> VmlPictureSizes(const std::string& xml) {
  tinyxml2::XMLDocument d;
  d.Parse(xml.c_str());
  std::vector<std::pair<double, double>> out;
  // Goes on into the children of a match as well, so shapes inside groups or other shapes are
  // listed too.
  std::function<void(const tinyxml2::XMLElement*)> walk = [&](const tinyxml2::XMLElement* e) {
    for (auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
      if (IsName(c, "v:shape") && c->FirstChildElement("v:imagedata")) {
        const std::string style = c->Attribute("style") ? c->Attribute("style") : "";
        // std::atof stops at the first character that is no part of the number, here the unit:
        // "width:120.5pt;height:40pt" gives 120.5 and 40. A key that isn't in the style gives 0,
        // so the picture still has its entry.
        auto value = [&](const char* key) {
          const size_t at = style.find(key);
          return at == std::string::npos ? 0.0 : std::atof(style.c_str() + at + std::strlen(key));
        };
        out.emplace_back(value("width:"), value("height:"));
      }
      walk(c);
    }
  };
  if (d.RootElement()) walk(d.RootElement());
  return out;
}

}  // namespace kyv::doc_testing
