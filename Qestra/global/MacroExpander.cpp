/*
 * Replaces bracketed macros in wide text by the output of registered targets, and manages tables
 * of markup strings that are loaded from and saved to preferences. srepExpand walks the text
 * through ExpandText; for a macro, ExpandMacro parses the call, expands its arguments by the same
 * walk, finds the target and runs its callback. The context carries the targets, the recently used
 * list, the output map and the nesting depth, so it serves one expansion at a time. srepInit
 * creates it with the date macros in place, and srepFree ends it together with the targets added
 * to it.
 */
#include "Qestra/global/MacroExpander.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/global/Preferences.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

constexpr size_t kMaxName = 100;

struct MacroCall {
  std::u16string name;
  std::vector<std::u16string> arguments;
  const ichar* after = nullptr;
};

bool IsWhite(ichar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string Narrow(const std::u16string& text, size_t limit) {
  std::string out;
  for (ichar c : text) {
    if (out.size() >= limit) break;
    out.push_back(c < 256 ? char(c) : '?');
  }
  return out;
}

// Reads "[name arg ...]" from its opening bracket.
int ParseCall(const ichar* text, MacroCall& call) {
  const ichar* p = text + 1;
  while (IsWhite(*p)) ++p;
  std::vector<std::u16string> parts(1);
  if (*p) parts.back().push_back(*p++);
  // Counts open brackets, so a nested call stays in its argument as raw text: [A [B c] d] gives
  // the parts A, [B c] and d. ExpandArguments expands the nested call later.
  int depth = 1;
  for (;;) {
    const ichar c = *p;
    if (!c) {
      YZV_REPORT(2, "Missing ']' from '%s' macro", Narrow(parts[0], 99).c_str());
      return 2;
    }
    // Quotes keep blanks inside one argument and are dropped themselves. A quote after a backslash
    // does not close, and that backslash stays in the text. Brackets inside quotes are not counted
    // here, yet the argument is still expanded later.
    if (c == '"' || c == '\'') {
      const ichar* q = p + 1;
      while (*q && !(*q == c && q[-1] != '\\')) ++q;
      if (!*q) {
        YZV_REPORT(8, "Missing quotation mark in macro");
        return 8;
      }
      parts.back().append(p + 1, q);
      p = q + 1;
      continue;
    }
    if (c == '\\' && p[1]) {
      // Both units are kept, so \] puts a bracket into the part without closing the call.
      parts.back().append(p, 2);
      p += 2;
      continue;
    }
    if (c == '[') {
      if (p[1] == '[') {
        // Stays doubled because ExpandText turns it into one bracket when the argument is
        // expanded.
        parts.back() += u"[[";
        p += 2;
        continue;
      }
      ++depth;
    } else if (c == ']') {
      if (--depth == 0) {
        ++p;
        break;
      }
    } else if (IsWhite(c) && depth == 1) {
      while (IsWhite(*p)) ++p;
      // The name and nine arguments, and room to tell an eleventh part.
      if (parts.size() > size_t(kYzvSrepMaxArguments) + 1) {
        YZV_REPORT(7, "Too many arguments in macro");
        return 7;
      }
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(c);
    ++p;
  }
  // A blank before the closing bracket has opened an empty part; dropping it makes [A b ] equal to
  // [A b]. The count is tested after that, since the loop lets one extra part through.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > size_t(kYzvSrepMaxArguments) + 1) {
    YZV_REPORT(7, "Too many arguments in macro");
    return 7;
  }
  call.name = parts[0];
  call.arguments.assign(parts.begin() + 1, parts.end());
  call.after = p;
  return 0;
}

int ExpandText(YzvSrep* context, const ichar* text, ichar** cursor, ichar* limit);

// Moves a found target to the front of the recently used list, adding it
// when new; the list keeps its most recent entries only.
void Remember(YzvSrep* context, YzvSrepTarget* target, const std::u16string& name) {
  YzvSrepRecent** link = &context->recent;
  int kept = 0;
  while (*link) {
    YzvSrepRecent* entry = *link;
    // The name is compared as well because one target can answer to several names, as the date
    // target does.
    const bool same = entry->target == target && istrcmp(entry->name, reinterpret_cast<const ichar*>(name.c_str())) == 0;
    // Stops one below the maximum to leave room for the new entry.
    if (same || kept + 1 >= kYzvSrepMaxRecent) {
      *link = entry->next;
      std::free(entry);
      continue;
    }
    ++kept;
    link = &entry->next;
  }
  auto* entry = static_cast<YzvSrepRecent*>(yzvMalloc(sizeof(YzvSrepRecent), "Hot macro entry"));
  if (!entry) return;
  std::memset(entry, 0, sizeof(*entry));
  entry->target = target;
  std::memcpy(entry->name, name.c_str(), std::min(name.size(), kMaxName - 1) * sizeof(ichar));
  entry->next = context->recent;
  context->recent = entry;
}

YzvSrepTarget* FindTarget(YzvSrep* context, const std::u16string& name) {
  const ichar* wide = reinterpret_cast<const ichar*>(name.c_str());
  YzvSrepRecent** link = &context->recent;
  for (; *link; link = &(*link)->next) {
    YzvSrepRecent* entry = *link;
    // The match callback runs again even for a known name, because it may record what was matched:
    // DateMatch stores the day offset for TODAY and TOMORROW in the same data. Without the call,
    // the offset of the previous date macro would stay in force.
    if (istrcmp(entry->name, wide) == 0 && entry->target->match &&
        entry->target->match(wide, entry->target->data)) {
      *link = entry->next;
      entry->next = context->recent;
      context->recent = entry;
      return entry->target;
    }
  }
  // Targets are asked in the order they were added and the first match wins, so the date target
  // from srepInit comes before later ones.
  for (int i = 0; i < context->target_count; ++i) {
    YzvSrepTarget* target = context->targets[i];
    if (target->match && target->match(wide, target->data)) {
      Remember(context, target, name);
      return target;
    }
  }
  return nullptr;
}

// The callback advances *cursor over what it writes and must not move it past end. A failure
// status that is not yet the recorded error is reported here.
int CallTarget(YzvSrepTarget* target, ichar** cursor, ichar* end, std::vector<ichar*>& arguments) {
  const int status = arguments.empty()
                         ? target->expand(cursor, end, target->data)
                         : target->expand_args(cursor, end, int(arguments.size()), arguments.data(), target->data);
  if (*cursor > end) {
    // The callback broke its contract; what it wrote past the end cannot be trusted.
    *cursor = end;
    YZV_REPORT(28, "Macro '%s' wrote past its output", target->current_name);
    return 28;
  }
  if (status != 0 && yzvErrorGet() != status) {
    YZV_REPORT(status, "Macro '%s' failed", target->current_name);
  }
  return status;
}

int InvokeTarget(YzvSrep* context, YzvSrepTarget* target, ichar** cursor, ichar* limit,
                 std::vector<ichar*>& arguments) {
  if (!arguments.empty() && !target->expand_args) {
    YZV_REPORT(7, "Too many arguments for macro '%s'", target->current_name);
    return 7;
  }
  if (arguments.empty() && !target->expand) {
    YZV_REPORT(10, "Missing parameters from macro '%s'", target->current_name);
    return 10;
  }
  // Macros inside arguments run at a depth above 0 and write straight into the argument buffer;
  // mapping waits for the outermost macro.
  if (!target->map_output || context->depth > 0) return CallTarget(target, cursor, limit, arguments);
  const size_t room = size_t(limit - *cursor);
  auto* temporary = static_cast<ichar*>(std::malloc((room + 1) * sizeof(ichar)));
  if (!temporary) {
    YZV_REPORT(4, "Out of memory for macro expansion");
    return 4;
  }
  ichar* temporary_cursor = temporary;
  int status = CallTarget(target, &temporary_cursor, temporary + room, arguments);
  if (status == 0) {
    *temporary_cursor = 0;
    // The map writes the text and its terminator; the limit leaves room for one.
    const long written = yzvOutputMapRun(context->map, *cursor, limit + 1, temporary);
    if (written < 0) {
      status = yzvErrorGet() ? yzvErrorGet() : 1;
    } else {
      *cursor += written;
    }
  }
  std::free(temporary);
  return status;
}

// Expands the arguments one after another into one buffer, each terminated.
int ExpandArguments(YzvSrep* context, const MacroCall& call, std::vector<ichar>& buffer,
                    std::vector<ichar*>& expanded) {
  if (call.arguments.empty()) return 0;
  if (context->depth >= kYzvSrepMaxNesting) {
    YZV_REPORT(28, "Macros nested too deeply in '%s'", Narrow(call.name, 99).c_str());
    return 28;
  }
  // Lowered again after errors too, which is why the loop leaves by break and not by return.
  ++context->depth;
  ichar* cursor = buffer.data();
  ichar* const end = buffer.data() + buffer.size();
  int status = 0;
  for (const std::u16string& argument : call.arguments) {
    if (cursor >= end) {
      YZV_REPORT(1, "Macro arguments too large on expansion");
      status = 1;
      break;
    }
    ichar* start = cursor;
    status = ExpandText(context, reinterpret_cast<const ichar*>(argument.c_str()), &cursor, end - 1);
    if (status) break;
    *cursor++ = 0;
    // These pointers lead into buffer, so it must not be resized or freed before the target has
    // been called.
    expanded.push_back(start);
  }
  --context->depth;
  return status;
}

int ExpandMacro(YzvSrep* context, ichar** cursor, ichar* limit, const ichar* at, const ichar** after) {
  MacroCall call;
  int status = ParseCall(at, call);
  if (status) return status;
  if (call.name.size() >= kMaxName) {
    YZV_REPORT(12, "Macro too long : '%s'", Narrow(call.name, 200).c_str());
    return 12;
  }
  std::vector<ichar> buffer(kYzvSrepArgumentBuffer);
  std::vector<ichar*> arguments;
  status = ExpandArguments(context, call, buffer, arguments);
  if (status) return status;
  // Looked up after the arguments are expanded, because matching changes the target's data. In
  // [TOMORROW [TODAY]] the inner macro sets the shared offset to 0 and this lookup then sets it to
  // 1; the other order would run the outer macro with 0.
  YzvSrepTarget* target = FindTarget(context, call.name);
  if (!target) {
    YZV_REPORT(9, "Unknown macro encountered: %s", Narrow(call.name, 99).c_str());
    return 9;
  }
  const std::string name = Narrow(call.name, sizeof(target->current_name) - 1);
  std::memcpy(target->current_name, name.c_str(), name.size() + 1);
  *after = call.after;
  // A check-only run has tested syntax, nesting and names by now, also inside the arguments, and
  // ends without calling the callback.
  if (context->check_only) return 0;
  return InvokeTarget(context, target, cursor, limit, arguments);
}

// Copies plain text, which does not pass through the output map, and hands a single [ to
// ExpandMacro. A doubled one stands for a literal bracket, so a[[b gives a[b. Nothing is written
// at limit itself, which leaves the caller room for a terminator.
int ExpandText(YzvSrep* context, const ichar* text, ichar** cursor, ichar* limit) {
  const bool write = !context->check_only;
  for (const ichar* p = text; p && *p;) {
    if (*p == '[' && p[1] != '[') {
      const ichar* after = nullptr;
      const int status = ExpandMacro(context, cursor, limit, p, &after);
      if (status) return status;
      p = after;
      continue;
    }
    if (write) {
      if (*cursor >= limit) {
        YZV_REPORT(1, "%s", "");
        return 1;
      }
      *(*cursor)++ = *p;
    }
    p += *p == '[' ? 2 : 1;
  }
  return 0;
}

// The date macros: the user data is the day offset the name selects.
int DateMatch(const ichar* name, void* data) {
  int32_t& offset = *static_cast<int32_t*>(data);
  if (istrcmpc(name, "TODAY") == 0) {
    offset = 0;
  } else if (istrcmpc(name, "TOMORROW") == 0) {
    offset = 1;
  } else if (istrcmpc(name, "YESTERDAY") == 0) {
    offset = -1;
  } else {
    return 0;
  }
  return 1;
}

int DateWrite(ichar** cursor, ichar* end, const char* format, int32_t offset) {
  const std::time_t when = std::time(nullptr) + std::time_t(offset) * 86400;
  std::tm local{};
  localtime_r(&when, &local);
  char text[100];
  const size_t length = std::strftime(text, sizeof(text), format, &local);
  // Tested before writing, so a date is written whole or not at all.
  if (length > size_t(end - *cursor)) {
    YZV_REPORT(1, "dateGenerate");
    return 1;
  }
  for (size_t i = 0; i < length; ++i) *(*cursor)++ = ichar(static_cast<unsigned char>(text[i]));
  return 0;
}

int DateGenerate(ichar** cursor, ichar* end, void* data) {
  return DateWrite(cursor, end, "%d/%m/%Y", *static_cast<int32_t*>(data));
}

int DateGenerateFormat(ichar** cursor, ichar* end, int count, ichar** arguments, void* data) {
  // A format with a blank has to be quoted: [TODAY "%d %B"] brings one argument, while without
  // quotes %d and %B arrive as two and end in error 7. arguments[0] exists because CallTarget
  // comes here with at least one.
  if (count > 1) {
    YZV_REPORT(7, "Too many parameters for date macro");
    return 7;
  }
  char format[100];
  istrtoc(format, sizeof(format), arguments[0]);
  return DateWrite(cursor, end, format, *static_cast<int32_t*>(data));
}

void FreeTarget(YzvSrepTarget* target) {
  if (target->release) {
    target->release(target->data);
  } else if (target->free_data) {
    std::free(target->data);
  }
  std::free(target);
}

// The position is the index into a markup table and the text is the section name in the
// preferences, so a renamed entry no longer finds its saved settings.
constexpr const char* kMarkupNames[kYzvMarkupCount] = {
    "BOLD MARKUP", "ITALIC MARKUP", "MONO SPACED MARKUP", "SERIF MARKUP", "SANS SERIF MARKUP",
    "SUPER SCRIPT MARKUP", "SUB SCRIPT MARKUP", "HIGHLIGHT", "COLOUR", "COLOUR_ID", "IS_RAW_CHAR",
    "CLASS SPAN", "FOOTNOTE REFERENCE", "PARA MARKUP", "TABLE MARKUP", "ROW MARKUP", "CELL MARKUP",
    "STORY MARKUP", "UNDERLINE MARKUP", "DECORATION MARKUP", "FONT MARKUP", "FONT SIZE MARKUP", "DOC MARKUP",
    "TEXT RISE MARKUP", "TEXT SCALE MARKUP", "BULLET LIST", "LIST ITEM", "CHARSTYLE_DEFS MARKUP",
    "CHARSTYLE_USE MARKUP", "SEGMENTS MARKUP", "GALLEY_DEFS MARKUP", "IS RAW CHAR MARKUP", "HREF MARKUP",
};

// Null input still gives a heap copy, so a null result means the copy failed; yzvMarkupSet relies
// on that.
ichar* CopyOrEmpty(const ichar* text) {
  static const ichar kEmpty[1] = {0};
  return istrdup(text ? text : kEmpty);
}

}  // namespace

YzvSrep* srepInit() {
  auto* context = static_cast<YzvSrep*>(std::calloc(1, sizeof(YzvSrep)));
  if (!context) {
    YZV_REPORT(4, "No memory for search & replace module");
    return nullptr;
  }
  context->open = '[';
  context->close = ']';
  auto* offset = static_cast<int32_t*>(yzvMalloc(sizeof(int32_t), "Date srep"));
  // Once created, the target owns offset, as srepCreateTarget sets free_data. The failure path
  // therefore frees either the target or the offset, not both.
  YzvSrepTarget* date = offset ? srepCreateTarget(DateMatch, DateGenerate, DateGenerateFormat, offset) : nullptr;
  if (!date || srepAddTarget(context, date) != 0) {
    if (date) {
      FreeTarget(date);
    } else {
      std::free(offset);
    }
    std::free(context);
    return nullptr;
  }
  *offset = 0;
  return context;
}

void srepFree(YzvSrep* context) {
  if (!context) return;
  for (YzvSrepRecent* entry = context->recent; entry;) {
    YzvSrepRecent* next = entry->next;
    std::free(entry);
    entry = next;
  }
  for (int i = 0; i < context->target_count; ++i) FreeTarget(context->targets[i]);
  std::free(context);
}

YzvSrepTarget* srepCreateTarget(yzvSrepMatch match, yzvSrepExpand expand, yzvSrepExpandArgs expand_args,
                                void* data) {
  auto* target = static_cast<YzvSrepTarget*>(yzvMalloc(sizeof(YzvSrepTarget), "CreatTarget"));
  if (!target) return nullptr;
  std::memset(target, 0, sizeof(*target));
  target->match = match;
  target->expand = expand;
  target->expand_args = expand_args;
  target->data = data;
  target->map_output = 1;
  // By default the data is freed with std::free, so it has to come from malloc unless the caller
  // clears this flag or sets a release callback.
  target->free_data = 1;
  return target;
}

// On success the context owns the target and srepFree frees it; after an error it remains the
// caller's.
int srepAddTarget(YzvSrep* context, YzvSrepTarget* target) {
  if (!context || !target) return 24;
  if (context->target_count >= kYzvSrepMaxTargets) {
    YZV_REPORT(4, "Too many macros defined");
    return 4;
  }
  context->targets[context->target_count++] = target;
  return 0;
}

int srepExpand(YzvSrep* context, ichar* out, size_t* size, const ichar* text, YzvOutputMap* map) {
  if (!context || !size || (!context->check_only && (!out || *size == 0))) {
    YZV_REPORT(1, "%s", "");
    return 1;
  }
  context->map = map;
  context->depth = 0;
  ichar* cursor = out;
  // In a writing run this is the last unit, kept for the terminator: a size of 10 allows 9 units
  // of text.
  ichar* limit = context->check_only ? out + 1 : out + *size - 1;
  const int status = ExpandText(context, text, &cursor, limit);
  if (status) return status;
  if (!context->check_only) *cursor = 0;
  *size = size_t(cursor - out);
  return 0;
}

YzvMarkup* yzvMarkupCreate(int count) {
  // A count out of range means the full table. A count of 0 still gets memory for one entry, so a
  // null result means failure.
  if (count < 0 || count > kYzvMarkupCount) count = kYzvMarkupCount;
  auto* table = static_cast<YzvMarkup*>(yzvMalloc(sizeof(YzvMarkup) * size_t(count ? count : 1), "yzvMarkupCreate"));
  if (!table) return nullptr;
  std::memset(table, 0, sizeof(YzvMarkup) * size_t(count ? count : 1));
  for (int i = 0; i < count; ++i) {
    table[i].name = kMarkupNames[i];
    table[i].start = CopyOrEmpty(nullptr);
    table[i].end = CopyOrEmpty(nullptr);
  }
  return table;
}

void yzvMarkupClear(YzvMarkup* entry) {
  if (!entry) return;
  std::free(entry->start);
  std::free(entry->prefix);
  std::free(entry->suffix);
  std::free(entry->end);
  entry->start = entry->prefix = entry->suffix = entry->end = nullptr;
}

// The table does not store its size, so count has to match it; one created with -1 is freed with
// kYzvMarkupCount.
void yzvMarkupFree(YzvMarkup* table, int count) {
  if (!table) return;
  for (int i = 0; i < count; ++i) yzvMarkupClear(&table[i]);
  std::free(table);
}

int yzvMarkupSet(YzvMarkup* entry, const ichar* start, const ichar* prefix, const ichar* suffix, const ichar* end,
                 int32_t nesting_level) {
  if (!entry) return 0;
  // The old strings are freed before the new ones are copied, so the arguments must not point to
  // this entry's own strings.
  yzvMarkupClear(entry);
  entry->start = CopyOrEmpty(start);
  entry->prefix = CopyOrEmpty(prefix);
  entry->suffix = CopyOrEmpty(suffix);
  entry->end = CopyOrEmpty(end);
  entry->nesting_level = nesting_level;
  return entry->start && entry->prefix && entry->suffix && entry->end ? 0 : 4;
}

int yzvMarkupSetC(YzvMarkup* entry, const char* start, const char* end, int32_t nesting_level) {
  ichar* wide_start = start ? istrFromC(start) : nullptr;
  ichar* wide_end = end ? istrFromC(end) : nullptr;
  const int status = yzvMarkupSet(entry, wide_start, nullptr, nullptr, wide_end, nesting_level);
  std::free(wide_start);
  std::free(wide_end);
  return status;
}

int yzvMarkupLoad(YzvMarkup* table, const YzvPrefs* prefs) {
  if (!table) return 0;
  for (int i = 0; i < kYzvMarkupCount; ++i) {
    const char* section = kMarkupNames[i];
    ichar* start = yzvPrefsGetWide(prefs, section, "Start");
    // Without a Start value the entry keeps what it had; with one, other missing strings become
    // empty. The loop needs a table of kYzvMarkupCount entries.
    if (!start) continue;
    ichar* prefix = yzvPrefsGetWide(prefs, section, "Prefix");
    ichar* suffix = yzvPrefsGetWide(prefs, section, "Suffix");
    ichar* end = yzvPrefsGetWide(prefs, section, "End");
    const int status =
        yzvMarkupSet(&table[i], start, prefix, suffix, end, yzvPrefsGetInt(prefs, section, "Nesting Level"));
    std::free(start);
    std::free(prefix);
    std::free(suffix);
    std::free(end);
    if (status) return status;
  }
  return 0;
}

int yzvMarkupSave(const YzvMarkup* table, YzvPrefs* prefs) {
  if (!table) return 0;
  for (int i = 0; i < kYzvMarkupCount; ++i) {
    const char* section = kMarkupNames[i];
    int status = yzvPrefsSetWide(prefs, section, "Start", table[i].start);
    if (!status) status = yzvPrefsSetWide(prefs, section, "End", table[i].end);
    if (!status) status = yzvPrefsSetInt(prefs, section, "Nesting Level", table[i].nesting_level);
    // Sections already set before the failure stay in prefs.
    if (status) return status;
  }
  return 0;
}

}  // namespace kyv::Qestra
