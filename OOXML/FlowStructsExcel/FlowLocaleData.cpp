/*
 * Builds the table of built-in number format codes for one of 36 locale indexes and rewrites
 * format codes with that locale's separators. Init starts from the default codes and lays locale
 * changes over them in a fixed order: numbers, currency, accounting, dates, single exceptions,
 * then the East Asian or Thai rows. Later steps overwrite earlier ones, so their order decides the
 * result. The lookup and the rewriting both depend on the state the last Init left: the lookup
 * reads the finished table, while the rewriting uses only the loaded conventions and never the
 * table.
 */
#include "OOXML/FlowStructsExcel/FlowLocaleData.h"

#include <cstring>
#include <utility>

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

// Indexed by format id, so an entry's position is its meaning: the empty strings hold places 23 to
// 26 and must stay. The backslash in "?\?/" keeps the compiler from reading the two question marks
// and the slash as a trigraph.
const char* const kDefaultCodes[59] = {
    "General", "0", "0.00", "#,##0", "#,##0.00", "$#,##0_);($#,##0)", "$#,##0_);[Red]($#,##0)",
    "$#,##0.00_);($#,##0.00)", "$#,##0.00_);[Red]($#,##0.00)", "0%", "0.00%", "0.00E+00", "# ?/?",
    "# ?\?/?\?", "m/d/yyyy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm",
    "h:mm:ss", "m/d/yyyy h:mm", "", "", "", "", "yyyy-mm-dd", "mm-dd", "mm-dd", "mm-dd-yy", "yyyy-mm-dd",
    "h:mm", "h:mm:ss", "yyyy-mm-dd", "yyyy-mm-dd", "yyyy-mm-dd", "#,##0_);(#,##0)", "#,##0_);[Red](#,##0)",
    "#,##0.00_);(#,##0.00)", "#,##0.00_);[Red](#,##0.00)", "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
    "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)", "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)",
    "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)", "mm:ss", "[h]:mm:ss", "mmss.0", "##0.0E+0", "@",
    "yyyy-mm-dd", "mm-dd", "yyyy-mm-dd", "yyyy-mm-dd", "mm-dd", "yyyy-mm-dd", "yyyy-mm-dd", "yyyy-mm-dd",
    "mm-dd"};

}  // namespace

namespace {

// The whole-number and the two-decimal pattern of one style; they replace {N0} and {N2} in the
// layouts.
struct NumberStyle {
  const char* n0;
  const char* n2;
};
// A: "#,##0"; B: blank groups, comma decimals; C: dot groups, comma
// decimals; E: right-quote groups, dot decimals.
const NumberStyle kStyles[4] = {{"#,##0", "#,##0.00"}, {"# ##0", "# ##0,00"}, {"#.##0", "#.##0,00"}, {"#\u2019##0", "#\u2019##0.00"}};
// The values index kStyles, so both must keep the same order. kDefaultNumbers is no index and has
// to be tested for before the lookup.
enum Style : int { A = 0, B = 1, C = 2, E = 3, kDefaultNumbers = -1 };

// One locale's differences from the default codes. The number, currency and accounting parts are
// switched separately, and each names its own style, so one row can mix them: row 30 writes
// currency in style A and accounting in style C.
struct LocaleRow {
  int numbers;              // style of the number rows, kDefaultNumbers for none
  int currency_layout;      // 1 to 4, 0 for the defaults
  const char* currency_symbol;
  int currency_style;
  int accounting_layout;    // 1 to 5, 0 for the defaults
  const char* accounting_symbol;
  int accounting_style;
  const char* dates[5];     // codes 14, 15, 16, 17, 22; null keeps the default
};

// The row number is the locale index and has to agree with kDialogNotices, the conventions loaded
// for the same index, and the index tests in Init. Row 0 is never read, because Init returns
// before the lookup. Empty braces in the last column leave all five date codes at their defaults.
const LocaleRow kLocales[36] = {
    /* 0 */ {kDefaultNumbers, 0, "", A, 0, "", A, {}},
    /* 1 */ {A, 1, "\u0631.\u0633.", A, 1, "\u0631.\u0633.", A, {"dd/mm/yy", "dd-mmm-yy", "dd-mmm", nullptr, "dd/mm/yy hh:mm"}},
    /* 2 */ {A, 2, "\u00a5", A, 2, "\u00a5", A, {}},
    /* 3 */ {B, 1, "kr.", B, 1, "kr.", B, {"d-m-yyyy", nullptr, nullptr, nullptr, "d-m-yyyy hh:mm"}},
    /* 4 */ {C, 4, "\u20ac", C, 2, "\u20ac ", C, {"d-m-yyyy", nullptr, nullptr, nullptr, "d-m-yyyy hh:mm"}},
    /* 5 */ {kDefaultNumbers, 0, "", A, 0, "", A, {"dd/mm/yyyy", nullptr, nullptr, nullptr, "dd/mm/yyyy hh:mm"}},
    /* 6 */ {B, 1, "\u20ac", B, 1, "\u20ac", B, {"d.m.yyyy", "d.mmm.yy", "d.mmm", "mmm.yy", "d.m.yyyy h:mm"}},
    /* 7 */ {B, 1, "\u20ac", B, 1, "\u20ac", B, {"dd/mm/yyyy", "dd-mmm-yy", "dd-mmm", nullptr, "dd/mm/yyyy hh:mm"}},
    /* 8 */ {C, 1, "\u20ac", C, 1, "\u20ac", C, {"dd.mm.yyyy", "dd. mmm yy", "dd. mmm", "mmm yy", "dd.mm.yyyy h:mm"}},
    /* 9 */ {A, 4, "\u20aa", A, 2, "\u20aa ", A, {"dd/mm/yyyy", "dd-mmm-yy", "dd-mmm", nullptr, "dd/mm/yyyy hh:mm"}},
    /* 10 */ {A, 2, "\u20b9", A, 2, "\u20b9", A, {"dd-mm-yyyy", "dd-mmm-yy", "dd-mmm", nullptr, "dd-mm-yyyy hh:mm"}},
    /* 11 */ {B, 1, "Ft", B, 1, "Ft", B, {"yyyy. mm. dd.", "yy. mmm. dd.", "mmm. dd.", "yy. mmm.", "yyyy. mm. dd. H:mm"}},
    /* 12 */ {A, 2, "Rp", A, 2, "Rp", A, {"dd-mm-yyyy", nullptr, nullptr, nullptr, "dd-mm-yyyy hh:mm"}},
    /* 13 */ {C, 1, "\u20ac", C, 1, "\u20ac", C, {"dd/mm/yy", nullptr, nullptr, nullptr, nullptr}},
    /* 14 */ {A, 3, "\u00a5", A, 3, "\u00a5", A, {"yyyy/mm/dd", "dd-mmm-yy", "dd-mmm", nullptr, "yyyy/mm/dd h:mm"}},
    /* 15 */ {A, 3, "\u20a9", A, 3, "\u20a9", A, {"yyyy-mm-dd", "dd-mmm-yy", "dd-mmm", nullptr, "yyyy-mm-dd h:mm"}},
    /* 16 */ {A, 3, "\u20ac", A, 3, "\u20ac", A, {"dd-mm-yyyy", "dd-mmm-yy", "dd-mmm", nullptr, "dd-mm-yyyy HH:mm"}},
    /* 17 */ {B, 1, "kr", B, 1, "kr", B, {"d-m-yyyy", nullptr, nullptr, nullptr, "d-m-yyyy hh:mm"}},
    /* 18 */ {B, 1, "kr", B, 1, "kr", B, {"d-m-yyyy", nullptr, nullptr, nullptr, "d-m-yyyy hh:mm"}},
    /* 19 */ {B, 1, "z\u0142", B, 1, "z\u0142", B, {"dd/mm/yyyy", "dd/mmm/yy", "dd/mmm", "mmm/yy", "dd/mm/yyyy hh:mm"}},
    /* 20 */ {B, 1, "\u20ac", B, 1, "\u20ac", B, {"dd/mm/yyyy", "dd/mmm/yy", "dd/mmm", "mmm/yy", "dd/mm/yyyy hh:mm"}},
    /* 21 */ {B, 1, "\u20bd", B, 1, "\u20bd", B, {"dd.mm.yyyy", "dd.mmm.yy", "dd.mmm", "mmm.yy", "dd.mm.yyyy h:mm"}},
    /* 22 */ {C, 1, "\u20ac", C, 1, "\u20ac", C, {"dd/mm/yyyy", "dd-mmm-yy", "dd-mmm", nullptr, "dd/mm/yyyy h:mm"}},
    /* 23 */ {C, 1, "\u20ac", C, 1, "\u20ac", C, {"dd/mm/yyyy", "dd-mmm-yy", "dd-mmm", nullptr, "dd/mm/yyyy h:mm"}},
    /* 24 */ {B, 1, "kr", B, 1, "kr", B, {"yyyy-mm-dd", "dd mmm-yy", "dd mmm", "mmm-yy", "yyyy-mm-dd h:mm"}},
    /* 25 */ {E, 4, "CHF", E, 4, "CHF ", E, {"dd.mm.yyyy", "dd. mmm yy", "dd. mmm", "mmm yy", "dd/mm/yyyy h:mm"}},
    /* 26 */ {B, 1, "CHF", B, 5, "CHF", B, {"dd.mm.yyyy", "dd.mmm.yy", "dd.mmm", "mmm.yy", "dd.mm.yyyy h:mm"}},
    /* 27 */ {E, 4, "CHF", E, 4, "CHF ", E, {"dd.mm.yyyy", "dd. mmm yy", "dd. mmm", "mmm yy", "dd.mm.yyyy h:mm"}},
    /* 28 */ {E, 4, "CHF", E, 4, "CHF ", E, {"dd.mm.yyyy", "dd.mmm.yy", "dd.mmm", "mmm.yy", "dd.mm.yyyy h:mm"}},
    /* 29 */ {E, 1, "CHF", E, 1, "CHF", E, {"dd-mm-yyyy", "dd-mmm-yy", "dd-mmm", "mmm-yy", "dd-mm-yyyy h:mm"}},
    /* 30 */ {A, 4, "\u0e3f", C, 2, "\u0e3f", A, {"dd/mm/yyyy", nullptr, nullptr, nullptr, "dd/mm/yyyy hh:mm"}},
    /* 31 */ {A, 2, "\u20ab", A, 2, "\u20ab", A, {"yyyy-mm-dd", nullptr, nullptr, nullptr, "yyyy-mm-dd hh:mm"}},
    /* 32 */ {kDefaultNumbers, 0, "", A, 0, "", A, {"m/d/yyyy", nullptr, nullptr, nullptr, "m/d/yyyy h:mm"}},
    /* 33 */ {kDefaultNumbers, 0, "", A, 0, "", A, {"dd/mm/yyyy", nullptr, nullptr, nullptr, "dd/mm/yyyy hh:mm"}},
    /* 34 */ {kDefaultNumbers, 0, "", A, 0, "", A, {"yyyy-mm-dd", nullptr, nullptr, nullptr, "yyyy-mm-dd h:mm"}},
    /* 35 */ {A, 2, "NT$", A, 2, "NT$", A, {}},
};

// Fills the placeholders of a layout: "{S}{N0};{S}-{N0}" with the symbol "Rp" and style A becomes
// "Rp#,##0;Rp-#,##0". A layout without {S} simply ignores the symbol.
std::string Expand(std::string layout, const std::string& symbol, const NumberStyle& style) {
  const std::pair<const char*, std::string> keys[] = {{"{S}", symbol}, {"{N0}", style.n0}, {"{N2}", style.n2}};
  // Each search starts again at the front, so a value must not contain its own key or the loop
  // would never end.
  for (const auto& [key, value] : keys)
    for (size_t at; (at = layout.find(key)) != std::string::npos;) layout.replace(at, std::strlen(key), value);
  return layout;
}

// Widens each quoted dash of the zero section from "-" to " - ". The replacement is five
// characters long, which is why the search moves on by 5.
std::string SpacedDash(std::string code) {
  for (size_t at = 0; (at = code.find("\"-\"", at)) != std::string::npos; at += 5) code.replace(at, 3, "\" - \"");
  return code;
}

// East Asian rows 27 to 36 and 50 to 58: Chinese, Japanese, Korean.
const char* const kEastAsian[19][3] = {
    {"yyyy\u5e74m\u6708", "[$-411]ge.m.d", "yyyy\u5e74 mm\u6708 dd\u65e5"},
    {"m\u6708d\u65e5", "[$-411]ggge\u5e74m\u6708d\u65e5", "mm-dd"},
    {"m\u6708d\u65e5", "[$-411]ggge\u5e74m\u6708d\u65e5", "mm-dd"},
    {"m-d-yy", "m/d/yy", "mm-dd-yy"},
    {"yyyy\u5e74m\u6708d\u65e5", "yyyy\u5e74m\u6708d\u65e5", "yyyy\ub144 mm\uc6d4 dd\uc77c"},
    {"hh\u6642mm\u5206", "hh\u6642mm\u5206", "h\uc2dc mm\ubd84"},
    {"hh\u6642mm\u5206ss\u79d2", "hh\u6642mm\u5206ss\u79d2", "h\uc2dc mm\ubd84 ss\ucd08"},
    {"\u4e0a\u5348/\u4e0b\u5348h\u65f6mm\u5206", "yyyy\u5e74m\u6708", "yyyy-mm-dd"},
    {"\u4e0a\u5348/\u4e0b\u5348h\u65f6mm\u5206ss\u79d2", "m\u6708d\u65e5", "yyyy-mm-dd"},
    {"yyyy\u5e74m\u6708", "[$-411]ge.m.d", "yyyy\u5e74 mm\u6708 dd\u65e5"},
    {"yyyy\u5e74m\u6708", "[$-411]ge.m.d", "yyyy\u5e74 mm\u6708 dd\u65e5"},
    {"m\u6708d\u65e5", "[$-411]ggge\u5e74m\u6708d\u65e5", "mm-dd"},
    {"yyyy\u5e74m\u6708", "yyyy\u5e74m\u6708", "yyyy-mm-dd"},
    {"m\u6708d\u65e5", "m\u6708d\u65e5", "yyyy-mm-dd"},
    {"m\u6708d\u65e5", "[$-411]ggge\u5e74m\u6708d\u65e5", "mm-dd"},
    {"\u4e0a\u5348/\u4e0b\u5348h\u65f6mm\u5206", "yyyy\u5e74m\u6708", "yyyy-mm-dd"},
    {"\u4e0a\u5348/\u4e0b\u5348h\u65f6mm\u5206ss\u79d2", "m\u6708d\u65e5", "yyyy-mm-dd"},
    {"yyyy\u5e74m\u6708", "[$-411]ge.m.d", "yyyy\u5e74 mm\u6708 dd\u65e5"},
    {"m\u6708d\u65e5", "[$-411]ggge\u5e74m\u6708d\u65e5", "mm-dd"}};
// Pairs with the rows of kEastAsian by position. The ids jump from 36 to 50, so the row number
// cannot serve as an id offset.
const unsigned kEastAsianIds[19] = {27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 50, 51, 52, 53, 54, 55, 56, 57, 58};

// The dialog-sheet notice by locale index; null keeps the English text.
const char* const kDialogNotices[36] = {
    nullptr,
    "لا يتم دعم معالجة محتويات ورقة الحوار",
    "不支持处理对话框工作表内容。",
    "Behandling af dialogarkindhold understøttes ikke.",
    "Verwerking van dialoogvensterbladinhoud wordt niet ondersteund.",
    nullptr,
    "Valintaikkunalehtien sisällön käsittelyä ei tueta.",
    "Le traitement du contenu de la feuille de dialogue n'est pas pris en charge.",
    "Die Verarbeitung von Dialogblattinhalten wird nicht unterstützt.",
    "עיבוד תוכן גיליון דיאלוג אינו נתמך",
    "संवाद शीट सामग्री की प्रक्रिया का समर्थन नहीं है।",
    "A párbeszédpanel-tartalmak feldolgozása nem támogatott.",
    "Pemrosesan konten lembar dialog tidak didukung.",
    "L'elaborazione del contenuto del foglio di dialogo non è supportata.",
    "ダイアログシートの内容の処理はサポートされていません。",
    "대화 상자 시트 내용 처리는 지원되지 않습니다.",
    nullptr,
    "Behandling av innholdet i dialogarket støttes ikke.",
    "Behandling av innhaldet i dialogarket er ikkje støtta.",
    "Przetwarzanie zawartości arkusza dialogowego nie jest obsługiwane.",
    "O processamento do conteúdo da folha de diálogo não é suportado.",
    "Обработка содержимого листа диалога не поддерживается.",
    "No se admite el procesamiento del contenido de la hoja de diálogo.",
    "No es dóna suport al processament del contingut del full de diàleg.",
    "Bearbetning av dialogbladsinnehåll stöds inte.",
    nullptr,
    "Le traitement du contenu de la feuille de dialogue n'est pas pris en charge.",
    "Die Verarbeitung von Dialogblattinhalten wird nicht unterstützt.",
    "L'elaborazione del contenuto del foglio di dialogo non è supportata.",
    nullptr,
    "ไม่รองรับการประมวลผลเนื้อหาของแผ่นงานกล่องโต้ตอบ.",
    "Không hỗ trợ xử lý nội dung của trang bảng thoại.",
    nullptr,
    nullptr,
    nullptr,
    "不支援處理對話框工作表內容。"};

}  // namespace

// Can be called again with another index: the whole table and the notice are reset before any
// locale change is applied, so nothing of the earlier locale remains.
void FlowLocaleData::Init(unsigned index) {
  // An index above 35 falls back to 0, which keeps the lookups in the 36-row tables within bounds.
  m_index = index <= 35 ? index : 0;
  m_conventions.Load(m_index);
  // Ids from 59 up have no default and stay empty unless the index 30 step fills them.
  for (unsigned i = 0; i < kBuiltInCount; ++i) m_codes[i] = i < 59 ? kDefaultCodes[i] : "";
  m_dialog_notice = "Processing of dialog sheet contents is not supported.";
  if (kDialogNotices[m_index] != nullptr) m_dialog_notice = kDialogNotices[m_index];
  // The notice and conventions are already set here, so index 0 leaves with the default codes and
  // the English text.
  if (m_index == 0) return;
  const LocaleRow& row = kLocales[m_index];
  if (row.numbers != kDefaultNumbers) {
    const NumberStyle& st = kStyles[row.numbers];
    const std::string n0 = st.n0, n2 = st.n2;
    // Ids 37 to 40 hold a positive and a negative section, the even ids with the negative in red.
    // For index 8, style C, id 37 becomes "#.##0;-#.##0" and id 40 becomes
    // "#.##0,00;[Red]-#.##0,00".
    m_codes[37] = n0 + ";-" + n0;
    m_codes[38] = n0 + ";[Red]-" + n0;
    m_codes[39] = n2 + ";-" + n2;
    m_codes[40] = n2 + ";[Red]-" + n2;
    // Style A has the same separators as the defaults, so the codes below need no change for it.
    if (row.numbers != A) {
      // Of the styles that get here only E has a decimal point; B and C take the comma.
      const bool dot = row.numbers == E;
      m_codes[2] = dot ? "0.00" : "0,00";
      m_codes[3] = n0;
      m_codes[4] = n2;
      m_codes[10] = dot ? "0.00%" : "0,00%";
      m_codes[11] = dot ? "0.00E+00" : "0,00E+00";
      // Index 11 keeps the default codes for 47 and 48, although its other numbers take the
      // decimal comma.
      if (m_index != 11) {
        m_codes[47] = dot ? "mm:ss.0" : "mmss,0";
        m_codes[48] = dot ? "##0.0E+0" : "##0,0E+0";
      }
    }
  }
  if (row.currency_layout != 0) {
    // A row is a currency layout, counted from 1 in LocaleRow; the columns are ids 5 to 8: whole,
    // whole with red negatives, two decimals, two decimals with red negatives. The layouts differ
    // in the place of symbol and minus sign: after the number, "S-1", "-S1" and "S -1".
    static const char* const kCurrency[4][4] = {
        {"{N0} {S};-{N0} {S}", "{N0} {S};[Red]-{N0} {S}", "{N2} {S};-{N2} {S}", "{N2} {S};[Red]-{N2} {S}"},
        {"{S}{N0};{S}-{N0}", "{S}{N0};[Red]{S}-{N0}", "{S}{N2};{S}-{N2}", "{S}{N2};[Red]{S}-{N2}"},
        {"{S}{N0};-{S}{N0}", "{S}{N0};[Red]-{S}{N0}", "{S}{N2};-{S}{N2}", "{S}{N2};[Red]-{S}{N2}"},
        {"{S} {N0};{S} -{N0}", "{S} {N0};[Red]{S} -{N0}", "{S} {N2};{S} -{N2}", "{S} {N2};[Red]{S} -{N2}"}};
    // For index 8, layout 1 with the euro sign and style C, id 5 becomes "#.##0 €;-#.##0 €".
    for (int k = 0; k < 4; ++k)
      m_codes[5 + k] = Expand(kCurrency[row.currency_layout - 1][k], row.currency_symbol, kStyles[row.currency_style]);
  }
  if (row.accounting_layout != 0) {
    // The four columns of each accounting layout are ids 41 to 44: whole, whole with symbol, two
    // decimals, two decimals with symbol. In kK1 the symbol follows the number.
    static const char* const kK1[4] = {"_-* {N0}_-;-* {N0}_-;_-* \"-\"_-;_-@_-", "_-* {N0} {S}_-;-* {N0} {S}_-;_-* \"-\" {S}_-;_-@_-",
                                       "_-* {N2}_-;-* {N2}_-;_-* \"-\"??_-;_-@_-", "_-* {N2} {S}_-;-* {N2} {S}_-;_-* \"-\"?? {S}_-;_-@_-"};
    // Here the symbol comes first and the minus sign stands after the fill, next to the number.
    static const char* const kK2[4] = {"_ * {N0}_ ;_ * -{N0}_ ;_ * \"-\"_ ;_ @_ ", "_ {S}* {N0}_ ;_ {S}* -{N0}_ ;_ {S}* \"-\"_ ;_ @_ ",
                                       "_ * {N2}_ ;_ * -{N2}_ ;_ * \"-\"??_ ;_ @_ ", "_ {S}* {N2}_ ;_ {S}* -{N2}_ ;_ {S}* \"-\"??_ ;_ @_ "};
    // Here the minus sign precedes the symbol. The two columns without a symbol are the same as in
    // kK1 and are shared with it.
    static const char* const kK3[4] = {kK1[0], "_-{S}* {N0}_-;-{S}* {N0}_-;_-{S}* \"-\"_-;_-@_-", kK1[2],
                                       "_-{S}* {N2}_-;-{S}* {N2}_-;_-{S}* \"-\"??_-;_-@_-"};
    const NumberStyle& st = kStyles[row.accounting_style];
    for (int k = 0; k < 4; ++k) {
      std::string code;
      switch (row.accounting_layout) {
        case 1: code = Expand(kK1[k], row.accounting_symbol, st); break;
        case 2: code = Expand(kK2[k], row.accounting_symbol, st); break;
        case 3: code = Expand(kK3[k], row.accounting_symbol, st); break;
        case 4: {
          code = SpacedDash(Expand(kK2[k], row.accounting_symbol, st));
          if (!code.empty() && code.back() == ' ') code.pop_back();
          break;
        }
        // Reached by layout 5, which index 26 uses: layout 1 with the wider dash.
        default: code = SpacedDash(Expand(kK1[k], row.accounting_symbol, st)); break;
      }
      m_codes[41 + k] = code;
    }
    // Layout 1 has put the symbol into 42 and 44, so exchanging the neighbours is enough; this has
    // to follow the loop that fills all four.
    if (m_index == 3 || m_index == 17 || m_index == 18) {
      // The symbol goes on rows 41 and 43 only.
      std::swap(m_codes[41], m_codes[42]);
      std::swap(m_codes[43], m_codes[44]);
    }
    // Only id 41 takes the kK2 form, with plain spaces as padding; 42 to 44 keep layout 1. That
    // column has no {S}, so the symbol does not appear.
    if (m_index == 6) m_codes[41] = Expand(kK2[0], row.accounting_symbol, kStyles[B]);
  }
  // The order matches the dates column of LocaleRow. A null entry keeps the default: index 13
  // changes id 14 alone.
  static const unsigned kDateIds[5] = {14, 15, 16, 17, 22};
  for (int k = 0; k < 5; ++k)
    if (row.dates[k] != nullptr) m_codes[kDateIds[k]] = row.dates[k];
  // Must come after the number step, since some cases replace what it wrote: index 6 turns id 10
  // from "0,00%" into "0,00 %", and index 26 turns id 47 from "mmss,0" into "mm:ss,0".
  switch (m_index) {
    case 1: m_codes[18] = "hh:mm AM/PM", m_codes[19] = "hh:mm:ss AM/PM", m_codes[20] = "hh:mm", m_codes[21] = "hh:mm:ss"; break;
    case 6: m_codes[9] = "0 %", m_codes[10] = "0,00 %"; break;
    case 9: case 10: case 19: case 20: m_codes[20] = "hh:mm", m_codes[21] = "hh:mm:ss"; break;
    case 26: m_codes[47] = "mm:ss,0"; break;
    default: break;
  }
  // Picks the column of kEastAsian; -1 means the locale has no such rows. Indexes 2 and 35 share
  // the first column.
  const int east = (m_index == 2 || m_index == 35) ? 0 : m_index == 14 ? 1 : m_index == 15 ? 2 : -1;
  if (east >= 0)
    for (int k = 0; k < 19; ++k) m_codes[kEastAsianIds[k]] = kEastAsian[k][east];
  if (m_index == 30) {
    // These ids lie beyond the default codes, and 63 to 66 are left empty. The highest is 81, so
    // kBuiltInCount must be at least 82.
    static const std::pair<unsigned, const char*> kThai[] = {
        {59, "t0"}, {60, "t0.00"}, {61, "t#,##0"}, {62, "t#,##0.00"}, {67, "t0%"}, {68, "t0.00%"}, {69, "t# ?/?"},
        {70, "t# ?\?/?\?"}, {71, "\u0e27/\u0e14/\u0e1b\u0e1b\u0e1b\u0e1b"}, {72, "\u0e27-\u0e14\u0e14\u0e14-\u0e1b\u0e1b"},
        {73, "\u0e27-\u0e14\u0e14\u0e14"}, {74, "\u0e14\u0e14\u0e14-\u0e1b\u0e1b"}, {75, "\u0e0a:\u0e19\u0e19"},
        {76, "\u0e0a:\u0e19\u0e19:\u0e17\u0e17"}, {77, "\u0e27/\u0e14/\u0e1b\u0e1b\u0e1b\u0e1b \u0e0a:\u0e19\u0e19"},
        {78, "\u0e19\u0e19:\u0e17\u0e17"}, {79, "[\u0e0a]:\u0e19\u0e19:\u0e17\u0e17"}, {80, "\u0e19\u0e19:\u0e17\u0e17.0"},
        {81, "d/m/bb"}};
    for (const auto& [id, code] : kThai) m_codes[id] = code;
  }
}

// Expects a code written with "." for decimals, "," for groups and "/" in dates. With comma
// decimals and dot groups "#,##0.00" becomes "#.##0,00"; passing that result in again would swap
// the separators back, so a code must be localized only once.
std::string FlowLocaleData::LocalizeFormatCode(const std::string& code) const {
  const std::string dec = m_conventions.m_decimal_separator.ToStdString();
  const std::string group = m_conventions.m_thousands_separator.ToStdString();
  const std::string date = m_conventions.m_date_separator.ToStdString();
  const std::string before_month = m_conventions.m_date_separator2.ToStdString();
  // With these four separators no character would change, so the scan is skipped.
  if (dec == "." && group == "," && date == "/" && before_month == "/") return code;
  // The result goes to a second string while the tests look at the unchanged input, so a separator
  // already replaced is never taken for one still to be replaced.
  std::string out;
  out.reserve(code.size() + 8);
  // Set after a date part (d, m, y), where "/" separates date parts.
  bool in_date = false;
  const auto digit_place = [&](size_t i) { return code[i] == '0' || code[i] == '#'; };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    const char prev = i > 0 ? code[i - 1] : '\0';
    if (c == '"') {
      // Quoted, escaped, spacing and fill characters are literal text.
      const size_t close = code.find('"', i + 1);
      // Without a closing quote the rest of the code counts as literal. The index is left on the
      // last copied character, because the loop itself steps past it.
      const size_t end = close == std::string::npos ? code.size() : close + 1;
      out.append(code, i, end - i);
      i = end - 1;
      in_date = false;
    } else if (c == '\\' || c == '_' || c == '*') {
      out += c;
      // The next character is copied unseen, so an escaped comma or point is not replaced. A
      // marker at the very end is copied alone.
      if (i + 1 < code.size()) out += code[++i];
      in_date = false;
    } else if (c == '[') {
      // Bracketed parts are copied whole; otherwise the "d" of "[Red]" would count as a date part.
      const size_t close = code.find(']', i + 1);
      const size_t end = close == std::string::npos ? code.size() : close + 1;
      out.append(code, i, end - i);
      i = end - 1;
      in_date = false;
    } else if (c == '.' || c == ',') {
      // Only beside a digit place is it a decimal point or a group
      // separator; elsewhere ("mm.dd") it is text.
      const bool number = (i > 0 && digit_place(i - 1)) || (i + 1 < code.size() && digit_place(i + 1));
      out += number ? (c == '.' ? dec : group) : std::string(1, c);
      in_date = false;
    } else if (c == '/') {
      // Outside a date the slash is kept, as in the fraction "# ?/?". Within one the state stays
      // set after the slash, so every slash of "d/m/yyyy" is replaced.
      if (!in_date) {
        out += c;
      } else {
        // The slash between a two-digit day and a month name has its own separator. In "dd/mmm/yy"
        // the first slash takes it and the second the normal one; "dd/mm/yyyy" does not match and
        // takes the normal one twice. The comparison is case-sensitive and also matches "dd/mmmm".
        const bool month_name = i >= 2 && code.compare(i - 2, 6, "dd/mmm") == 0;
        out += month_name ? before_month : date;
      }
    } else if (std::strchr("DMYdmy", c) != nullptr) {
      // "AM/PM" and "A/P" are no date parts.
      in_date = !(prev == 'a' || prev == 'A' || prev == 'p' || prev == 'P');
      out += c;
    } else {
      // A hyphen leaves the state alone; any other character ends the date, so the slash in "d
      // ?/?" remains a fraction bar.
      if (c != '-') in_date = false;
      out += c;
    }
  }
  return out;
}

// An id out of range gives an empty string, just like an id without a code, so a caller cannot
// tell the two apart. The reference points into the table, and a later Init changes the text
// behind it.
const std::string& FlowLocaleData::BuiltInCode(unsigned id) const {
  static const std::string kEmpty;
  return id < kBuiltInCount ? m_codes[id] : kEmpty;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
