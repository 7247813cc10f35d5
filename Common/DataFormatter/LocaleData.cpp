/*
 * Maps a locale name to a row of a fixed table and copies that row into a LocaleData.
 * GetLocaleIndex reduces the name to a language and a region and returns a row number; Load turns
 * the number into separators, long date and time patterns and the month and day names. The row
 * positions are the contract between the two, so moving a row means changing the numbers returned
 * by GetLocaleIndex as well. Row 0 is the fallback on both sides, so an unknown name or index
 * still gives usable data. The date action calls the two in this order when a locale name is set.
 */
#include "Common/DataFormatter/LocaleData.h"

#include "Common/StringStream.h"

namespace kyv {
namespace Common {
namespace {

// One row of the table. The rows are filled by position, so the field order here must match the
// order of the values in all rows; swapping two text fields would still compile and silently
// exchange their meaning. The pointers refer to string literals, which live as long as the
// program, so nothing has to be freed.
struct Entry {
  // Differs from thousands_separator in every row, so a grouped number stays readable: 1234.5 is
  // written 1,234.5 with row 0 and 1.234,5 with row 8.
  const char* decimal_separator;
  // Held as a string and not as a char, because a mark such as the ’ of rows 25 to 29 takes
  // several bytes in UTF-8.
  const char* thousands_separator;
  const char* date_separator;
  // Either repeats date_separator or is "-" beside a "/", as in rows 1, 7, 9, 14, 22 and 23.
  const char* date_separator2;
  // Written in the codes the date action reads. That action ignores case in its month codes, so
  // "MMMM" and "mmmm" both give the full month name. With row 32, serial 45292 reads "Monday,
  // January 1, 2024". Characters that are no code, such as 年 in row 2, are carried through as they
  // are.
  const char* long_date_format;
  // The AM/PM code is what selects the 12-hour clock, not the case of the h: 15:00 reads "3:00:00
  // PM" with "h:mm:ss AM/PM" and "15:00:00" with "HH:mm:ss".
  const char* long_time_format;
  // January is at index 0, so readers subtract 1 from the month number. All twelve places must be
  // filled: a missing initializer leaves a null pointer, from which List cannot build a string.
  const char* months[12];
  // A full stop belongs to the name where the language writes one, as in "janv." of row 7, and
  // some names are not shortened at all, as "mars" in the same row. Code that uses these should
  // not assume a fixed length.
  const char* months_short[12];
  // Sunday is at index 0, to agree with the weekday number that DateTime computes. A row that
  // began with Monday would show each weekday shifted by one.
  const char* days[7];
  // Same order as days; both lists are indexed with the same weekday number.
  const char* days_short[7];
};

// clang-format off
const Entry kEntries[36] = {
    // 0
    {".", ",", "/", "/", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 1
    {".", ",", "/", "-", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 2
    {".", ",", "/", "/", "yyyy年mmmmdd日 dddd", "h:mm:ss AM/PM",
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
     {"周日", "周一", "周二", "周三", "周四", "周五", "周六"}},
    // 3
    {",", ".", "/", "/", "dddd d MMMM yyyy", "HH:mm:ss",
     {"januar", "februar", "marts", "april", "maj", "juni", "juli", "august", "september", "oktober", "november", "december"},
     {"jan.", "feb.", "mar.", "apr.", "maj.", "jun.", "jul.", "aug.", "sep.", "okt.", "nov.", "dec."},
     {"søndag", "mandag", "tirsdag", "onsdag", "torsdag", "fredag", "lørdag"},
     {"søn.", "man.", "tir", "ons.", "tor.", "fre.", "lør."}},
    // 4
    {",", ".", "-", "-", "dddd d MMMM yyyy", "HH:mm:ss",
     {"januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september", "oktober", "november", "december"},
     {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"},
     {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"},
     {"zo", "ma", "di", "wo", "do", "vr", "za"}},
    // 5
    {".", ",", "/", "/", "dd MMMM yyyy", "HH:mm:ss",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 6
    {",", " ", ".", ".", "dddd, dd mmmm yyyy", "hh.mm.ss",
     {"tammikuu", "helmikuu", "maaliskuu", "huhtikuu", "toukokuu", "kesäkuu", "heinäkuu", "elokuu", "syyskuu", "lokakuu", "marraskuu", "joulukuu"},
     {"tammi", "helmi", "maalis", "huhti", "touko", "kesä", "heinä", "elo", "syys", "loka", "marras", "joulu"},
     {"sunnuntai", "maanantai", "tiistai", "keskiviikko", "torstai", "perjantai", "lauantai"},
     {"su", "ma", "ti", "ke", "to", "pe", "la"}},
    // 7
    {",", " ", "/", "-", "dddd d MMMM yyyy", "HH:mm:ss",
     {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"},
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
     {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
     {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."}},
    // 8
    {",", ".", ".", ".", "dddd, d. MMMM yyyy", "HH:mm:ss",
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"},
     {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"}},
    // 9
    {".", ",", "/", "-", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 10
    {".", ",", "-", "-", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 11
    {",", " ", ".", ".", "yyyy. mmmm d. dddd", "HH:mm:ss",
     {"január", "február", "március", "április", "május", "június", "július", "augusztus", "szeptember", "október", "november", "december"},
     {"jan", "febr", "márc", "ápr", "máj", "jún", "júl", "aug", "szept", "okt", "nov", "dec"},
     {"vasárnap", "hétfő", "kedd", "szerda", "csütörtök", "péntek", "szombat"},
     {"V", "H", "K", "Sze", "Cs", "P", "Szo"}},
    // 12
    {".", ",", "/", "/", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"Januari", "Februari", "Maret", "April", "Mei", "Juni", "Juli", "Agustus", "September", "Oktober", "November", "Desember"},
     {"Jan", "Peb", "Mrt", "Apr", "Mei", "Juni", "Juli", "Ag", "Sept", "Okt", "Nop", "Des"},
     {"Minggu", "Senin", "Selasa", "Rabu", "Kamis", "Jumat", "Sabtu"},
     {"Min", "Sen", "Sel", "Rab", "Kam", "Jum", "Sab"}},
    // 13
    {",", ".", "/", "/", "dddd d mmmm yyyy", "hh:mm:ss",
     {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre"},
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
     {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
     {"dom", "lun", "mar", "mer", "gio", "ven", "sab"}},
    // 14
    {".", ",", "/", "-", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 15
    {".", ",", "-", "-", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 16
    {".", ",", "-", "-", "yyyy mmmm dd, dddd", "h:mm:ss AM/PM",
     {"sausis", "vasaris", "kovas", "balandis", "gegužė", "birželis", "liepa", "rugpjūtis", "rugsėjis", "spalis", "lapkritis", "gruodis"},
     {"Sau.", "Vas.", "Kov.", "Bal.", "Geg.", "Bir.", "Lie.", "Rugp.", "Rugs.", "Spal.", "Lapkr.", "Gruo."},
     {"sekmadienis", "pirmadienis", "antradienis", "trečiadienis", "ketvirtadienis", "penktadienis", "šeštadienis"},
     {"St.", "Pt.", "At.", "Tt.", "Kt.", "Pt.", "Št."}},
    // 17
    {",", " ", "/", "/", "dddd d MMMM yyyy", "HH:mm:ss",
     {"januar", "februar", "mars", "april", "mai", "juni", "juli", "august", "september", "oktober", "november", "desember"},
     {"jan.", "feb.", "mar.", "apr.", "mai.", "jun.", "jul.", "aug.", "sep.", "okt.", "nov.", "dec."},
     {"søndag", "mandag", "tirsdag", "onsdag", "torsdag", "fredag", "lørdag"},
     {"søn.", "man.", "tir", "ons.", "tor.", "fre.", "lør."}},
    // 18
    {",", " ", "/", "/", "dddd d MMMM yyyy", "HH:mm:ss",
     {"januar", "februar", "mars", "april", "mai", "juni", "juli", "august", "september", "oktober", "november", "desember"},
     {"jan.", "feb.", "mar.", "apr.", "mai.", "jun.", "jul.", "aug.", "sep.", "okt.", "nov.", "dec."},
     {"sundåg", "måndag", "tysdag", "onsdag", "torsdag", "fredag", "laurdag"},
     {"su.", "må.", "ty.", "on.", "to.", "fr.", "la."}},
    // 19
    {",", " ", "/", "/", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"stycznia", "lutego", "marca", "kwietnia", "maja", "czerwca", "lipca", "sierpnia", "września", "października", "listopada", "grudnia"},
     {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"},
     {"niedziela", "poniedziałek", "wtorek", "środa", "czwartek", "piątek", "sobota"},
     {"niedz.", "pon.", "wt.", "śr.", "czw.", "pt.", "sob."}},
    // 20
    {",", " ", "/", "/", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro", "novembro", "dezembro"},
     {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"},
     {"domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"},
     {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"}},
    // 21
    {",", " ", ".", ".", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"Январь", "Февраль", "Марта", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"},
     {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"},
     {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"},
     {"вс", "пн", "вт", "ср", "чт", "пт", "сб"}},
    // 22
    {",", ".", "/", "-", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"},
     {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"},
     {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
     {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"}},
    // 23
    {",", ".", "/", "-", "dddd, dd mmmm yyyy", "h:mm:ss AM/PM",
     {"gener", "febrer", "març", "abril", "maig", "juny", "juliol", "agost", "setembre", "octubre", "novembre", "desembre"},
     {"gen.", "feb.", "març", "abr.", "maig", "juny", "jul.", "ag.", "set.", "oct.", "nov.", "des."},
     {"diumenge", "dilluns", "dimarts", "dimecres", "dijous", "divendres", "dissabte"},
     {"dg.", "di.", "dt.", "dc.", "dj.", "dv.", "ds."}},
    // 24
    {",", " ", "-", "-", "dddd, dd mmmm yyyy", "HH:mm:ss",
     {"januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti", "september", "oktober", "november", "december"},
     {"jan", "febr", "mars", "april", "maj", "juni", "juli", "aug", "sept", "okt", "nov", "dec"},
     {"söndag", "måndag", "tisdag", "onsdag", "torsdag", "fredag", "lördag"},
     {"sön", "mån", "tis", "ons", "tor", "fre", "lör"}},
    // 25
    {".", "’", ".", ".", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 26
    {",", " ", ".", ".", "dddd, d MMMM yyyy", "HH:mm:ss",
     {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"},
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
     {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
     {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."}},
    // 27
    {".", "’", ".", ".", "dddd, d. MMMM yyyy", "HH:mm:ss",
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"},
     {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"}},
    // 28
    {".", "’", ".", ".", "dddd, d MMMM yyyy", "HH:mm:ss",
     {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre"},
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
     {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
     {"dom", "lun", "mar", "mer", "gio", "ven", "sab"}},
    // 29
    {".", "’", "-", "-", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 30
    {".", ",", "/", "/", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"มกราคม", "กุมภาพันธ์", "มีนาคม", "เมษายน", "พฤษภาคม", "มิถุนายน", "กรกฎาคม", "สิงหาคม", "กันยายน", "ตุลาคม", "พฤศจิกายน", "ธันวาคม"},
     {"ม.ค.", "ก.พ.", "มี.ค.", "เม.ย.", "พ.ค.", "มิ.ย.", "ก.ค.", "ส.ค.", "ก.ย.", "ต.ค.", "พ.ย.", "ธ.ค."},
     {"วันอาทิตย์", "วันจันทร์", "วันอังคาร", "วันพุธ", "วันพฤหัสบดี", "วันศุกร์", "วันเสาร์"},
     {"อา.", "จ.", "อ.", "พ.", "พฤ.", "ศ.", "ส."}},
    // 31
    {".", ",", "/", "/", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM",
     {"Tháng Một", "Tháng Hai", "Tháng Ba", "Tháng Tư", "Tháng Năm", "Tháng Sáu", "Tháng Bảy", "Tháng Tám", "Tháng Chín", "Tháng Mười", "Tháng Mười Một", "Tháng Mười Hai"},
     {"Tháng 1", "Tháng 2", "Tháng 3", "Tháng 4", "Tháng 5", "Tháng 6", "Tháng 7", "Tháng 8", "Tháng 9", "Tháng 10", "Tháng 11", "Tháng 12"},
     {"Chủ Nhật", "Thứ Hai", "Thứ Ba", "Thứ Tư", "Thứ Năm", "Thứ Sáu", "Thứ Bảy"},
     {"CN", "T2", "T3", "T4", "T5", "T6", "T7"}},
    // 32
    {".", ",", "/", "/", "dddd, MMMM d, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 33
    {".", ",", "/", "/", "dd MMMM yyyy", "HH:mm:ss",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 34
    {".", ",", "-", "-", "MMMM d, yyyy", "h:mm:ss AM/PM",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    // 35
    {".", ",", "/", "/", "yyyy年mmmmdd日 dddd", "h:mm:ss AM/PM",
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
     {"週日", "週一", "週二", "週三", "週四", "週五", "週六"}},
};
// clang-format on

std::vector<std::string> List(const char* const* names, size_t count) {
  // Builds one owned string from each pointer in the range, so the result no longer depends on the
  // table. The count must not exceed the array length, since nothing here can check it.
  return std::vector<std::string>(names, names + count);
}

}  // namespace

// Takes over the four lists without copying their strings, which is why it can be noexcept. Each
// list is named one by one, so a list added to the type needs a line here too or it would be left
// behind on assignment. Afterwards the source lists are valid but their contents are unspecified;
// they may be assigned again or destroyed.
MonthDayNames& MonthDayNames::operator=(MonthDayNames&& other) noexcept {
  // Moving a vector onto itself may lose its contents, so self-assignment does nothing.
  if (&other != this) {
    m_months = std::move(other.m_months);
    m_months_short = std::move(other.m_months_short);
    m_days = std::move(other.m_days);
    m_days_short = std::move(other.m_days_short);
  }
  return *this;
}

// Replaces each separator, pattern and name list with the values of one row, so an object can be
// loaded again with another index and keeps nothing from the earlier one in these members. No
// index is refused.
void LocaleData::Load(unsigned index) {
  // An index above 35 selects row 0: 35 loads the last row, 36 the fallback. A negative number
  // passed by a caller converts to a large unsigned value and ends there too. The limit is written
  // out, so a new row at the end stays unreachable until it is raised.
  const Entry& e = kEntries[index >= 1 && index <= 35 ? index : 0];
  // The separators and patterns come from literals, so a reference that only points at the text
  // remains valid.
  m_decimal_separator = StringRef(e.decimal_separator);
  m_thousands_separator = StringRef(e.thousands_separator);
  m_date_separator = StringRef(e.date_separator);
  m_date_separator2 = StringRef(e.date_separator2);
  m_long_date_format = StringRef(e.long_date_format);
  m_long_time_format = StringRef(e.long_time_format);
  // The lists are built aside and moved in at the end. If an allocation fails on the way, the
  // names held before are still whole.
  MonthDayNames names;
  // The counts 12 and 7 must agree with the array sizes in Entry.
  names.m_months = List(e.months, 12);
  names.m_months_short = List(e.months_short, 12);
  names.m_days = List(e.days, 7);
  names.m_days_short = List(e.days_short, 7);
  month_day_names = std::move(names);
}

// Works from the most specific case to the most general: language with region first, then
// languages that look at the region themselves, then language alone. The language is the first two
// bytes; the character after them is not examined, so "de-CH" and "de_CH" both give 27. Case does
// not matter. Whatever matches nothing gives 0.
unsigned GetLocaleIndex(StringRef localeName) {
  // The buffers stand outside the try block because lower may refer to text in either of them and
  // is read until the two codes have been cut out.
  FlexStringStream<128> sink;
  std::string bytes;
  StringRef lower;
  try {
    lower = localeName.ToLower(sink);
  } catch (const std::exception&) {
    // Malformed UTF-8 names no locale; lower-case what ASCII there is.
    bytes = localeName.ToStdString();
    // Only A to Z change, for example 'D', 68 - 65 + 97 = 100, 'd'. Bytes of other characters fall
    // outside this range, whether char is signed or not, and are kept.
    for (char& c : bytes)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lower = StringRef(bytes);
  }
  // Guards the cut below: an empty or one-letter name has no language code and takes the fallback.
  if (lower.Size() < 2) return 0;
  const std::string language = lower.SubStr(0, 2).ToStdString();
  // A region is read only from a name of exactly five bytes, which also keeps the cut within the
  // text. "fr-CH" gives "ch"; "zh-Hans-CN" is longer, so its region is empty and the language
  // alone decides.
  const std::string region = lower.Size() == 5 ? lower.SubStr(3, 2).ToStdString() : std::string();

  // Must come before the language tests, or "de-CH" would end at row 8 and "en-CH" at row 5. A
  // language not listed in this block goes on to the tests below, so "es-CH" gives 22.
  if (region == "ch") {
    if (language == "de") return 27;
    if (language == "fr") return 26;
    if (language == "en") return 25;
    if (language == "it") return 28;
    // Known only together with this region: "rm" alone gives 0.
    if (language == "rm") return 29;
  }
  // Needs both parts. "ca" without the region is in no later test and gives 0, while in "en-CA"
  // the same letters are the region and lead to row 34.
  if (region == "es" && language == "ca") return 23;
  // "nn-NO" has its own row; "nb" is found in the language list below with or without a region.
  if (region == "no" && language == "nn") return 18;

  if (language == "ar") return 1;
  // Other regions share row 2, for example "zh-HK". Rows 2 and 35 differ in their short weekday
  // names.
  if (language == "zh") return region == "tw" ? 35 : 2;
  if (language == "nl") return 4;
  if (language == "en") {
    // The region is also empty when the name is not five bytes long, so a longer name that starts
    // with "en" gets row 32 as well.
    if (region.empty() || region == "us") return 32;
    // Both codes are accepted for the same row.
    if (region == "uk" || region == "gb") return 33;
    if (region == "ca") return 34;
    // The remaining English regions, for example "en-AU". Swiss English has already returned 25
    // above.
    return 5;
  }
  // The region plays no part here: "fr-CA" gives 7 and "pt-BR" gives 20. The codes are distinct,
  // so their order has no effect on the result; "in" and "id" are two codes for one row. A
  // language whose row depends on its region has to be tested above, before this list is reached.
  static const std::pair<const char*, unsigned> kLanguages[] = {
      {"fr", 7},  {"he", 9},  {"hi", 10}, {"hu", 11}, {"it", 13}, {"ja", 14}, {"ko", 15},
      {"pl", 19}, {"pt", 20}, {"ru", 21}, {"es", 22}, {"sv", 24}, {"de", 8},  {"da", 3},
      {"th", 30}, {"in", 12}, {"id", 12}, {"vi", 31}, {"lt", 16}, {"nb", 17}, {"fi", 6}};
  // The comparison is by content, since language is a std::string.
  for (const auto& [code, index] : kLanguages)
    if (language == code) return index;
  // Row 0 has English names and a two-digit day in its long date, so an unknown locale would show
  // "January 01" where row 32 shows "January 1".
  return 0;
}

}  // namespace Common
}  // namespace kyv
