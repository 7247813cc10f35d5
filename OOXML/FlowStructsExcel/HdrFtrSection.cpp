/*
 * Splits a header or footer text into three section strings and turns one section's "&" codes into
 * styled runs. Parse moves from one '&' to the next with m_current as the run in progress: field
 * codes mark it, style codes change it, and the text after a code becomes its text. Flush copies
 * it into m_runs and clears only its content, so font, size, colour and style carry on to later
 * runs, and into a further Parse on the same object. Pending content therefore has to be flushed
 * before a style changes.
 */
#include "OOXML/FlowStructsExcel/HdrFtrSection.h"

#include <cctype>

namespace kyv {
namespace OOXML {
namespace Excel {

// Only the section codes are removed; other codes are copied through for Parse. A section code
// that comes again appends to its section: "&LA&CB&LC" gives "AC", "B" and "".
std::array<std::string, 3> SplitHeaderFooterSections(std::string_view text) {
  std::array<std::string, 3> out;
  size_t section = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    // An '&' that ends the text has no code after it and is copied as a plain character.
    if (text[i] == '&' && i + 1 < text.size()) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
      if (c == 'L' || c == 'C' || c == 'R') {
        section = c == 'L' ? 0 : c == 'C' ? 1 : 2;
        ++i;
        continue;
      }
      if (text[i + 1] == '&') {
        // A literal ampersand: both characters go on, so the section parser
        // sees the pair.
        out[section] += "&&";
        // Steps over the second '&' too; otherwise the "&L" inside "&&L" would switch sections.
        ++i;
        continue;
      }
    }
    out[section] += text[i];
  }
  return out;
}

// Font, size, colour and style don't count, so a code that only changes these never yields a run
// by itself.
bool HdrFtrSection::HasContent() const {
  const HeaderFooterRun& c = m_current;
  return !c.text.empty() || c.page_number || c.number_of_pages || c.sheet_name || c.file_name || c.date || c.time;
}

void HdrFtrSection::Flush() {
  HeaderFooterRun run = m_current;
  // The fallbacks go into the copy only. The size can still be 0 here, when neither the run nor an
  // earlier size code has set one.
  if (run.font_name.empty()) run.font_name = m_last_font;
  if (run.font_size == 0) run.font_size = m_last_size;
  if (run.color.empty()) run.color = "000000";
  m_runs.push_back(std::move(run));
  m_current.text.clear();
  m_current.page_number = m_current.number_of_pages = false;
  m_current.sheet_name = m_current.file_name = m_current.date = m_current.time = false;
  m_current.page_number_offset = 0;
  m_current.text_run = true;
}

// "Name,Style words": each style word counts on its own, so "Bold Italic"
// sets both.
void HdrFtrSection::ApplyFontSpec(std::string_view spec) {
  // Without a comma, substr(0, npos) takes the whole spec as the name, and bold and italic stay as
  // they are.
  const size_t comma = spec.find(',');
  const std::string_view name = spec.substr(0, comma);
  // The name "-" keeps the current font, so "-,Bold" changes the style alone.
  if (!name.empty() && name != "-") {
    m_current.font_name.assign(name);
    m_last_font.assign(name);
  }
  if (comma == std::string_view::npos) return;
  std::string_view style = spec.substr(comma + 1);
  // A style part replaces the earlier bold and italic: "Arial,Regular" matches neither word and
  // leaves both off.
  m_current.bold = false;
  m_current.italic = false;
  while (!style.empty()) {
    const size_t space = style.find(' ');
    std::string word(style.substr(0, space));
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (word == "bold") m_current.bold = true;
    else if (word == "italic" || word == "oblique") m_current.italic = true;
    if (space == std::string_view::npos) break;
    style.remove_prefix(space + 1);
  }
}

void HdrFtrSection::Parse(std::string_view text) {
  size_t pos = 0;
  // Text before the first code.
  const size_t first = text.find('&');
  m_current.text.assign(text.substr(0, first));
  pos = first;
  while (pos != std::string_view::npos && pos < text.size()) {
    // pos is at an '&'.
    size_t next = text.find('&', pos + 1);
    // A lone '&' at the end is dropped; the text before it is still flushed below.
    if (pos + 1 >= text.size()) break;
    const char raw = text[pos + 1];
    // No flush here, so the ampersand joins the run in progress: "A&&B" becomes the single text
    // "A&B". The next code must be searched for again, because `next` points at the pair's second
    // '&'.
    if (raw == '&') {
      // "&&" is a literal ampersand.
      m_current.text += '&';
      pos += 2;
      next = text.find('&', pos);
      m_current.text.append(text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
      pos = next;
      continue;
    }
    // Starts with the code character itself and ends before the next '&', so it is never empty and
    // substr(1) is valid.
    std::string_view token = text.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
    const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    // Closes the run together with the field just set, so text before the field shares its run:
    // "Page &P of &N" gives "Page " with page_number, then " of " with number_of_pages.
    const auto continue_with = [&](size_t skip) {
      if (HasContent()) Flush();
      m_current.text.assign(token.substr(std::min(skip, token.size())));
    };
    if (raw == '"') {
      // The font name may hold an '&': the font's name and style run to the next quote.
      const size_t close = text.find('"', pos + 2);
      // With no closing quote the rest of the section is dropped.
      if (close == std::string_view::npos) break;
      if (HasContent() || !m_current.font_name.empty()) {
        if (HasContent()) Flush();
      }
      ApplyFontSpec(text.substr(pos + 2, close - pos - 2));
      next = text.find('&', close + 1);
      m_current.text.assign(text.substr(close + 1, next == std::string_view::npos ? std::string_view::npos : next - close - 1));
      pos = next;
      continue;
    }
    switch (code) {
      case 'A':
      case 'D':
      case 'F': {
        // Unlike the page and time codes, these fields get a run of their own, apart from the text
        // before them.
        if (!m_current.text.empty()) Flush();
        if (code == 'A') m_current.sheet_name = true;
        else if (code == 'D') m_current.date = true;
        else m_current.file_name = true;
        Flush();
        m_current.text.assign(token.substr(1));
        break;
      }
      // A style code styles the text after it: pending text goes out first.
      case 'B':
      case 'I':
      case 'U':
      case 'S':
      case 'E': {
        if (HasContent()) Flush();
        bool& flag = code == 'B' ? m_current.bold : code == 'I' ? m_current.italic : code == 'S' ? m_current.strike
                                                                                                 : m_current.underline;
        // The codes toggle: "&Bx&By" gives a bold "x" and a plain "y". U and E share one flag, so
        // either ends what the other began.
        flag = !flag;
        m_current.text.assign(token.substr(1));
        break;
      }
      case 'G': {
        if (HasContent()) Flush();
        // A fresh record, pushed without Flush: it takes no font or colour from m_current, whose
        // style stays as it was for the text that follows.
        HeaderFooterRun picture;
        picture.text_run = false;
        m_runs.push_back(picture);
        m_current.text.assign(token.substr(1));
        break;
      }
      case 'K': {
        if (HasContent()) Flush();
        m_current.color.assign(token.substr(1, 6));
        // A code cut short, such as "&KFF", has a token of under seven characters, and substr
        // throws on a start past the end. "KFF0000Hi" gives the colour "FF0000" and the text "Hi".
        m_current.text.assign(token.substr(std::min<size_t>(7, token.size())));
        break;
      }
      case 'P':
      case 'N': {
        if (code == 'P') m_current.page_number = true;
        else m_current.number_of_pages = true;
        size_t skip = 1;
        // A sign counts as an offset only with a digit after it; in "&P-" the '-' stays text.
        if (token.size() > 2 && (token[1] == '+' || token[1] == '-') && std::isdigit(static_cast<unsigned char>(token[2]))) {
          Int64 value = 0;
          size_t i = 2;
          // Capping at each digit keeps the product within Int64 and the result, negated or not,
          // within Int32.
          for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i)
            value = std::min<Int64>(value * 10 + (token[i] - '0'), 0x7FFFFFFF);
          m_current.page_number_offset = static_cast<Int32>(token[1] == '-' ? -value : value);
          skip = i;
        }
        continue_with(skip);
        break;
      }
      case 'T': m_current.time = true; continue_with(1); break;
      case 'Z': continue_with(1); break;
      default:
        if (std::isdigit(static_cast<unsigned char>(raw))) {
          // At most two digits form the size: "&1234" means size 12 followed by the text "34". A
          // size of 0 becomes 12.
          size_t digits = 1;
          if (token.size() > 1 && std::isdigit(static_cast<unsigned char>(token[1]))) digits = 2;
          const int size = std::stoi(std::string(token.substr(0, digits)));
          if (HasContent()) Flush();
          m_current.font_size = size > 0 ? size : 12;
          m_last_size = m_current.font_size;
          m_current.text.assign(token.substr(digits));
        } else {
          // Codes without a meaning here (X, Y, O, H, ...) are skipped; the
          // text after them stays with what came before.
          m_current.text.append(token.substr(1));
        }
        break;
    }
    pos = next;
  }
  // The last run has no later code to push it out.
  if (HasContent()) Flush();
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
