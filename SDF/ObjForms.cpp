// The WorkerVar and typed record forms of objects.
#include "SDF/ObjForms.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/KeyValueSerializerBase.h"
#include "Common/NumberFormat.h"
#include "Common/UString.h"
#include "Common/WorkerVar.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/ObjStmParser.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {

// Reads and restores the private fields of a stream's WorkerVar form.
struct FileStreamFormAccess {
  // Must run after `out` has been made a dictionary, because it only adds members beside the
  // "dict" member that ToForm has set.
  static void Write(const FileStream& stream, WorkerVar& out);
  // Replaces the stream's data source and position fields, but not its dictionary, which LoadForm
  // fills just before from the "dict" member.
  static void Load(FileStream& stream, const WorkerVar& in);
};

namespace {

// Forms come from outside (JSON), and objects may nest as deeply as their
// parser allowed: every walk here counts its depth.
constexpr UInt32 kMaxNesting = 1000;

// A dictionary form with a string under this key is a reference or stream rather than a plain
// dictionary. The letters in the string say which, and MarkerOf reads it back.
const char kMarker[] = "__|P";

// The option bytes decoded once, so the recursion can pass them by reference and change a copy for
// a subtree. Dictionary keys force plain_names on, and an expanded reference turns with_values
// off.
struct Flags {
  bool plain_names = false;
  bool full_refs = false;
  bool with_values = false;
  bool given = false;
};

// A non-null `options` must have at least three readable bytes, since offsets 0, 1 and 2 are read
// whatever the first ones hold. It is not treated as text, so a zero byte means an option is off
// and does not end the array. Null leaves every flag false, including `given`.
Flags ReadFlags(const char* options) {
  Flags flags;
  if (!options) return flags;
  flags.given = true;
  flags.plain_names = options[kPlainNames] != 0;
  flags.full_refs = options[kFullRefs] != 0;
  flags.with_values = options[kWithValues] != 0;
  return flags;
}

// The outermost object has depth 0, so depth 1000 still passes and 1001 throws. Each recursive
// walk calls this on entry, which turns too deep an input into an exception before it can exhaust
// the stack.
void CheckDepth(UInt32 depth) {
  if (depth > kMaxNesting) KYV_THROW("depth <= 1000", "Exceeds maximum nesting level");
}

// Decides whether a name can be written as text or needs hexadecimal. It rejects empty input and
// zero bytes as well as malformed sequences, so a name that passes is never empty and can be read
// back through a C string.
bool IsWellFormedUtf8(const UChar* p, size_t n) {
  if (n == 0) return false;
  size_t i = 0;
  while (i < n) {
    const UChar c = p[i];
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    UInt32 code;
    UInt32 lowest;
    // The lead byte gives the number of continuation bytes, the first bits of the code and the
    // smallest code that needs this length. For E2 82 AC, code starts at 2, becomes 0x82 and then
    // 0x20AC, which is above the lowest value of 0x800.
    if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F, lowest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F, lowest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07, lowest = 0x10000;
    } else {
      return false;
    }
    // There must be `extra` more bytes after the lead byte. This check has to come before the loop
    // below, which reads them without looking at n.
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    // Refuses overlong sequences, codes past the Unicode range and surrogate halves. C0 AF, for
    // example, decodes to 0x2F, which is below 0x80 and should have been a single byte.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string Hex(const UChar* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

// Returns -1 for a character that is not a digit, which FromHex uses as its stop signal.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whole pairs of hexadecimal digits; decoding stops at the first character
// that is not one and at a lone last digit.
std::string FromHex(StringRef text) {
  // "4a6b7" gives the two bytes 4A and 6B and drops the lone 7, while "4a6g" gives 4A alone. Bad
  // input therefore shortens the result and raises no error.
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) break;
    out.push_back(static_cast<char>((high << 4) | low));
  }
  return out;
}

// Splits "|tag|rest" into tag and rest; false, leaving both alone, when the
// text has no complete tag.
bool SplitTag(StringRef text, std::string& tag, StringRef& rest) {
  // An empty text or one without a leading bar has no tag. A single "|" also fails, because the
  // search below then covers zero bytes.
  if (text.empty() || text[0] != '|') return false;
  const char* bar = static_cast<const char*>(std::memchr(text.Data() + 1, '|', text.size() - 1));
  if (!bar) return false;
  tag.assign(text.Data() + 1, bar);
  // `rest` points into the caller's text and is valid only as long as that text. For "|S||a" the
  // tag is "S" and the rest is "|a", so only the first pair of bars is consumed.
  rest = StringRef(bar + 1, static_cast<size_t>(text.Data() + text.size() - (bar + 1)));
  return true;
}

// The bytes of a name form: "|Nh|" hexadecimal, "|N|" text, or bare text.
std::string NameBytesOf(StringRef text) {
  std::string tag;
  StringRef rest;
  if (!SplitTag(text, tag, rest)) return std::string(text.Data(), text.size());
  // The letter h anywhere in the tag selects hexadecimal; other tags just fall away. "|Nh|e9"
  // gives the single byte E9, and "|N|Type" gives "Type".
  if (tag.find('h') != std::string::npos) return FromHex(rest);
  return std::string(rest.Data(), rest.size());
}

// Keeps the low half of an offset, both when it is split for writing and when it is joined again.
UInt32 Low32(UInt64 v) { return static_cast<UInt32>(v & 0xFFFFFFFFu); }

// A member read back as an integer; a missing one reads 0.
Int64 MemberInt(const WorkerVar& in, const char* key) {
  const WorkerVar value = in.GetMember(key);
  if (value.GetType() != WorkerVar::kInt && value.GetType() != WorkerVar::kDouble) return 0;
  return RoundHalfUp(value.AsDouble());
}

// Joins the two halves written for an offset. With "offset_h" 1 and "offset" 16 the result is
// 0x100000010. A missing "offset_h" reads as 0, which is how offsets below 4 GiB are written.
// Low32 also keeps a negative low member from spilling sign bits into the high half.
UInt64 MemberOffset(const WorkerVar& in) {
  const UInt64 high = static_cast<UInt64>(MemberInt(in, "offset_h"));
  const UInt64 low = static_cast<UInt64>(MemberInt(in, "offset"));
  return (high << 32) | Low32(low);
}

// Gives an empty string for anything but a dictionary with a string marker, so callers can test
// for letters without checking the type first.
std::string MarkerOf(const WorkerVar& in) {
  if (in.GetType() != WorkerVar::kDictionary) return std::string();
  const WorkerVar marker = in.GetMember(kMarker);
  return marker.GetType() == WorkerVar::kString ? marker.AsString() : std::string();
}

// ---- To the WorkerVar form ----

WorkerVar NameForm(StringRef bytes, bool plain) {
  // A name that starts with a bar is written in hexadecimal even when it is valid text, since its
  // bare form would be mistaken for a tag. The empty name also goes this way and becomes "|Nh|"
  // with nothing after it. The well-formedness test must come first, because it is what keeps
  // bytes[0] from being read on empty input.
  const UChar* p = reinterpret_cast<const UChar*>(bytes.Data());
  if (!IsWellFormedUtf8(p, bytes.size()) || bytes[0] == '|') {
    return WorkerVar("|Nh|" + Hex(p, bytes.size()));
  }
  if (plain) return WorkerVar(bytes);
  return WorkerVar("|N|" + std::string(bytes.Data(), bytes.size()));
}

// Converts one object and recurses into its parts with depth + 1. Declared ahead because
// IndirectToForm and ToForm call each other.
void ToForm(const Obj& obj, WorkerVar& out, const Flags& flags, UInt32 depth);

// Writes the short "X" form or the full "I" form, then adds the value under "direct" if asked. The
// marker decides how LoadIndirect and MakeFromForm read the result back.
void IndirectToForm(const Indirect& ref, WorkerVar& out, const Flags& flags, UInt32 depth) {
  out = WorkerVar::NewDictionary();
  if (flags.full_refs) {
    out.Set(StringRef(kMarker), WorkerVar("I"));
    out.Set(StringRef("type"), WorkerVar(static_cast<Int32>(ref.GetField1())));
    // The high half is kept too, so that large offsets survive the round trip.
    if (ref.GetOffset() >> 32) {
      out.Set(StringRef("offset_h"), WorkerVar(static_cast<double>(ref.GetOffset() >> 32)));
    }
    out.Set(StringRef("offset"), WorkerVar(static_cast<double>(Low32(ref.GetOffset()))));
    out.Set(StringRef("gen_num"), WorkerVar(static_cast<double>(ref.GetGenField())));
  } else {
    out.Set(StringRef(kMarker), WorkerVar("X"));
  }
  out.Set(StringRef("obj"), WorkerVar(static_cast<double>(ref.GetObjNum())));
  if (flags.given && flags.with_values && (ref.GetObjNum() == 0 || !ref.IsFree())) {
    try {
      const Obj* value = ref.GetDirect(true);
      if (value) {
        // The value is converted with with_values off, so references inside it are written without
        // their own values. This also ends cycles: an object that refers to itself is expanded
        // once. "direct" is set only after the conversion has finished, so an exception leaves no
        // half-built value in `out`.
        Flags inner = flags;
        inner.with_values = false;
        WorkerVar direct;
        ToForm(*value, direct, inner, depth + 1);
        out.Set(StringRef("direct"), direct);
      }
    } catch (const Common::Exception&) {
      // A value that cannot be loaded is left out.
    }
  }
}

void ToForm(const Obj& obj, WorkerVar& out, const Flags& flags, UInt32 depth) {
  CheckDepth(depth);
  if (obj.IsIndirect()) {
    IndirectToForm(static_cast<const Indirect&>(obj), out, flags, depth);
    return;
  }
  switch (obj.GetType()) {
    case kNull:
      out = WorkerVar(nullptr);
      return;
    case kBool:
      out = WorkerVar(obj.GetBool());
      return;
    case kNumber:
      out = WorkerVar(obj.GetNumber());
      return;
    case kName: {
      const char* text = obj.GetName();
      out = NameForm(StringRef(text, std::strlen(text)), flags.plain_names);
      return;
    }
    case kString: {
      // Text that starts with a bar gets the "|S|" prefix so it cannot be read as a name or lose a
      // part that looks like a tag. The string "|N|x" is written "|S||N|x" and comes back whole.
      std::string text = obj.GetAsPDFText();
      if (!text.empty() && text[0] == '|') text.insert(0, "|S|");
      out = WorkerVar(text);
      return;
    }
    case kArray: {
      out = WorkerVar::NewArray();
      for (int i = 0; i < obj.Size(); ++i) {
        // An empty slot still appends a default element, which keeps later elements at their
        // indexes.
        WorkerVar element;
        if (const Obj* item = obj.GetAt(i)) ToForm(*item, element, flags, depth + 1);
        out.Append(element);
      }
      return;
    }
    case kDict: {
      out = WorkerVar::NewDictionary();
      // Keys are written as bare text where possible, whatever the caller chose for names, while
      // values keep the caller's flags. Keys that cannot be bare still use the "|Nh|" form, which
      // LoadDict decodes.
      Flags key_flags = flags;
      key_flags.plain_names = true;
      for (auto it = obj.DictBegin(); it != obj.DictEnd(); ++it) {
        if (!it->first) continue;
        WorkerVar key;
        ToForm(*it->first, key, key_flags, depth + 1);
        WorkerVar value;
        if (it->second) ToForm(*it->second, value, flags, depth + 1);
        out.Set(key, value);
      }
      return;
    }
    case kStream: {
      const FileStream* stream = dynamic_cast<const FileStream*>(&obj);
      if (!stream) Obj::IllegalFunctionException("ToWorkerVar");
      // The form holds the bytes the file would.
      if (stream->GetDeferredDeflate()) StreamDataWriter::SettleDeflate(const_cast<FileStream&>(*stream));
      out = WorkerVar::NewDictionary();
      WorkerVar dict;
      ToForm(*stream->GetDict(), dict, flags, depth + 1);
      out.Set(StringRef("dict"), dict);
      FileStreamFormAccess::Write(*stream, out);
      return;
    }
    default:
      Obj::IllegalFunctionException("ToWorkerVar");
  }
}

// ---- From the WorkerVar form ----

// The containers being filled, so that a reference form cannot replace the
// value it is being loaded into.
thread_local std::vector<const Obj*> t_loading;

// Keeps a container on t_loading while its elements are being read. The destructor removes the
// last entry, also when an exception passes through, so guards must end in the reverse order of
// their creation; local variables give that order.
class LoadingGuard {
public:
  explicit LoadingGuard(const Obj* obj) { t_loading.push_back(obj); }
  ~LoadingGuard() { t_loading.pop_back(); }
  LoadingGuard(const LoadingGuard&) = delete;
  LoadingGuard& operator=(const LoadingGuard&) = delete;
};

// Fills an existing object according to its own type, whereas MakeFromForm picks a type from the
// form. The two call each other for nested values.
void LoadForm(Obj& obj, const WorkerVar& in, const WorkerVarContext* context, UInt32 depth);
void MakeFromForm(const WorkerVar& in, const WorkerVarContext* context,
                  std::unique_ptr<Obj>& object, Indirect*& reference, UInt32 depth);

// The container's document goes into a context that has none.
WorkerVarContext ContextFor(const Obj& container, const WorkerVarContext* context) {
  // Works on a copy, so filling in the document does not change the caller's context. The caller's
  // m_flags are kept, and a null context is accepted.
  WorkerVarContext inner;
  if (context) inner = *context;
  if (!inner.m_doc) inner.m_doc = container.GetDoc();
  return inner;
}

// Fetches the first entry anew on every round, so no iterator is used after an erase.
void ClearDict(Obj& dict) {
  while (dict.DictBegin() != dict.DictEnd()) dict.Erase(dict.DictBegin());
}

// The old elements go before the first new one is read, so an exception part way leaves the array
// with only the elements inserted so far.
void LoadArray(Obj& array, const WorkerVar& in, const WorkerVarContext* context, UInt32 depth) {
  if (Array* plain = dynamic_cast<Array*>(&array)) {
    plain->ClearElements();
  } else {
    while (array.Size() > 0) array.EraseAt(array.Size() - 1);
  }
  const WorkerVarContext inner = ContextFor(array, context);
  LoadingGuard loading(&array);
  const UInt32 n = in.Size();
  for (UInt32 i = 0; i < n; ++i) {
    std::unique_ptr<Obj> made;
    Indirect* reference = nullptr;
    MakeFromForm(in.GetAt(i), &inner, made, reference, depth + 1);
    // A reference belongs to the document, while a new object is still owned by `made`. Ownership
    // is given up only after Insert has returned, so a throwing Insert does not leak the object.
    Obj* element = reference ? static_cast<Obj*>(reference) : made.get();
    array.Insert(static_cast<int>(i), element);
    if (!reference) made.release();
  }
}

void LoadDict(Obj& dict, const WorkerVar& in, const WorkerVarContext* context, UInt32 depth) {
  ClearDict(dict);
  const WorkerVarContext inner = ContextFor(dict, context);
  LoadingGuard loading(&dict);
  const WorkerVarDict* members = in.GetDictionary();
  // The dictionary has already been cleared here, so a form that is not a dictionary leaves it
  // empty.
  if (!members) return;
  const WorkerVar keys = in.GetKeys();
  const UInt32 n = keys.Size();
  for (UInt32 i = 0; i < n; ++i) {
    const WorkerVar& key = keys.GetAt(i);
    if (key.GetType() != WorkerVar::kString) continue;
    // Undoes the key encoding of ToForm: a bare key is taken as it stands, and a "|Nh|" key is
    // decoded to its bytes.
    const std::string bytes = NameBytesOf(key.AsStringRef());
    std::unique_ptr<Obj> made;
    Indirect* reference = nullptr;
    MakeFromForm(in.GetMember(key), &inner, made, reference, depth + 1);
    Obj* value = reference ? static_cast<Obj*>(reference) : made.get();
    dict.Put(Name(bytes.c_str()), value);
    if (!reference) made.release();
  }
}

// Updates the reference's own fields and then, if the form carries a value and the context has a
// document, replaces the value it points to. With no marker or a stream marker the whole form is
// the value; for "I" and "X" it is the "direct" member.
void LoadIndirect(Indirect& ref, const WorkerVar& in, const WorkerVarContext* context,
                  UInt32 depth) {
  const std::string marker = MarkerOf(in);
  WorkerVar value_form;
  if (marker.empty()) {
    value_form = in;
  } else if (marker.find('I') != std::string::npos) {
    const Int64 type = MemberInt(in, "type");
    const Int64 number = MemberInt(in, "obj");
    // Values that do not fit their fields change nothing.
    if (type >= 0 && type <= 2) ref.SetField1(static_cast<UInt8>(type));
    ref.SetOffset(MemberOffset(in));
    ref.SetGenNum(static_cast<UInt16>(MemberInt(in, "gen_num")));
    if (number >= 0 && number <= 0xFFFFFFFFll) ref.SetObjNum(static_cast<UInt32>(number));
    value_form = in.GetMember("direct");
  } else if (marker.find('X') != std::string::npos) {
    const Int64 number = MemberInt(in, "obj");
    if (number >= 0 && number <= 0xFFFFFFFFll) ref.SetObjNum(static_cast<UInt32>(number));
    value_form = in.GetMember("direct");
  } else {
    // A stream form: the value itself.
    value_form = in;
  }
  // A reference form without "direct" ends here and leaves the present value in place. Fields set
  // above stay changed even when no document is available.
  if (value_form.IsEmpty() || !context || !context->m_doc) return;

  std::unique_ptr<Obj> made;
  Indirect* reference = nullptr;
  MakeFromForm(value_form, context, made, reference, depth + 1);
  // `made` is null when the value form is itself a reference or gives nothing, and the present
  // value is then kept.
  if (!made) return;
  // While array object 5 is being filled, an element such as an "X" form with "obj" 5 and a
  // "direct" value would lead back to the same Indirect. Replacing its value would pull the array
  // away from the LoadArray call still working on it, so this throws first, and `made` frees the
  // new value.
  for (const Obj* loading : t_loading) {
    if (loading->GetIndirect() == &ref) {
      KYV_THROW("!loading", "A reference form would replace the value it is read into");
    }
  }
  ref.SetRefObj(made.release(), true);
}

// The object keeps its type and the form is read as that type. Callers that need a type chosen
// from the form use MakeFromForm.
void LoadForm(Obj& obj, const WorkerVar& in, const WorkerVarContext* context, UInt32 depth) {
  CheckDepth(depth);
  if (obj.IsIndirect()) {
    LoadIndirect(static_cast<Indirect&>(obj), in, context, depth);
    return;
  }
  switch (obj.GetType()) {
    case kNull:
      return;
    case kBool:
      obj.SetBool(in.AsBool());
      return;
    case kNumber:
      obj.SetNumber(in.AsDouble());
      return;
    case kName:
      obj.SetName(NameBytesOf(in.AsStringRef()).c_str());
      return;
    case kString: {
      StringRef text = in.AsStringRef();
      std::string tag;
      StringRef rest;
      // Removes the "|S|" prefix added by ToForm. Text with a leading bar but no second one, such
      // as "|abc", is kept whole.
      if (SplitTag(text, tag, rest)) text = rest;
      const UString unicode(text.Data(), static_cast<Int32>(text.size()), TextEncoding::kUTF8);
      const auto bytes = unicode.ConvertToPDFText();
      // Loaded in place without marking the string changed.
      if (Str* str = dynamic_cast<Str*>(&obj)) {
        str->GetBytes().assign(bytes.begin(), bytes.end());
      } else {
        obj.SetString(reinterpret_cast<const char*>(bytes.Data()),
                      static_cast<UInt32>(bytes.size()));
      }
      return;
    }
    case kArray:
      LoadArray(obj, in, context, depth);
      return;
    case kDict:
      LoadDict(obj, in, context, depth);
      return;
    case kStream: {
      FileStream* stream = dynamic_cast<FileStream*>(&obj);
      if (!stream) Obj::IllegalFunctionException("LoadFromWorkerVar");
      // The dictionary inside the stream is loaded with the stream's document if the caller gave
      // none, so references in it can be resolved.
      const WorkerVarContext inner = ContextFor(obj, context);
      LoadForm(*stream->GetDict(), in.GetMember("dict"), &inner, depth + 1);
      FileStreamFormAccess::Load(*stream, in);
      return;
    }
    default:
      Obj::IllegalFunctionException("LoadFromWorkerVar");
  }
}

// On success at most one of `object` and `reference` is set. Both are cleared first, so the caller
// never sees a result left from an earlier call. Callers own `object` but must not delete
// `reference`.
void MakeFromForm(const WorkerVar& in, const WorkerVarContext* context,
                  std::unique_ptr<Obj>& object, Indirect*& reference, UInt32 depth) {
  CheckDepth(depth);
  object.reset();
  reference = nullptr;
  switch (in.GetType()) {
    case WorkerVar::kNull:
      object.reset(new Null());
      return;
    case WorkerVar::kBool:
      object.reset(new Bool(in.AsBool()));
      return;
    case WorkerVar::kInt:
    case WorkerVar::kDouble:
      object.reset(new Number(in.AsDouble()));
      return;
    case WorkerVar::kString: {
      const StringRef text = in.AsStringRef();
      // The tag must be checked before the text is taken as a string, as names and strings share
      // one form type. "|N|A" and "|Nh|41" both give the name A, while "|S|A" and plain "A" give
      // strings.
      if (text.size() >= 2 && text[0] == '|' && text[1] == 'N') {
        object.reset(new Name(NameBytesOf(text).c_str()));
      } else {
        object.reset(new Str());
        LoadForm(*object, in, context, depth);
      }
      return;
    }
    case WorkerVar::kArray: {
      // The new array stays in a local owner until it is filled, so an exception in a nested
      // element frees it and leaves `object` null.
      std::unique_ptr<Array> array(new Array());
      LoadForm(*array, in, context, depth);
      object = std::move(array);
      return;
    }
    case WorkerVar::kDictionary: {
      const std::string marker = MarkerOf(in);
      // Letters are looked for rather than whole markers, so one test covers "F", "Fb" and "Fr".
      if (marker.find('F') != std::string::npos) {
        std::unique_ptr<FileStream> stream(new FileStream(new Dict(), 0, 0, 0));
        LoadForm(*stream, in, context, depth);
        object = std::move(stream);
      } else if (marker.find('I') != std::string::npos) {
        // Full references read back only at the top, into an existing Indirect.
      } else if (marker.find('X') != std::string::npos) {
        // An "X" form needs a document, an object number that fits 32 bits and an existing object
        // of that number. If one is lacking, both results stay null and no exception is thrown.
        if (!context || !context->m_doc) return;
        const Int64 number = MemberInt(in, "obj");
        if (number < 0 || number > 0xFFFFFFFFll) return;
        Indirect* found = context->m_doc->GetObjOrNull(static_cast<UInt32>(number));
        if (!found) return;
        // Runs before the reference is handed out, so a "direct" member has already replaced the
        // object's value when the container stores the reference.
        LoadForm(*found, in, context, depth);
        reference = found;
      } else {
        std::unique_ptr<Dict> dict(new Dict());
        LoadForm(*dict, in, context, depth);
        object = std::move(dict);
      }
      return;
    }
    default:
      return;
  }
}

// ---- Typed records ----

void SerializeObj(const Obj& obj, KeyValueSerializerBase& out, StringRef key,
                  SerializeOptions& options, UInt32 nesting);

// Writes the objects packed inside an object stream as members "obj_<number>" of an "objects"
// record. That record is opened at the first object found, so a stream that yields none adds
// nothing.
void SerializeObjectStream(const Obj& stream, KeyValueSerializerBase& out, UInt32 nesting) {
  const Indirect* owner = stream.GetIndirect();
  ObjStmParser parser(const_cast<Obj*>(&stream), owner ? owner->GetDocImpl() : nullptr, false);
  bool opened = false;
  while (!parser.AtEnd()) {
    // The number is read before GetNextObj, since nothing else in the loop moves the parser on
    // after a successful read. When no object comes back, SkipPair makes the progress instead.
    const Int32 number = parser.GetCurrentObjNum();
    std::unique_ptr<Obj> object(parser.GetNextObj());
    if (!object) {
      parser.SkipPair();
      continue;
    }
    if (!opened) {
      out.StartObject(StringRef("objects"));
      opened = true;
    }
    // Default options apply to each packed object: references inside are written by number and not
    // expanded, whatever the caller asked for. Only the nesting count carries on.
    SerializeOptions defaults;
    const std::string name = "obj_" + std::to_string(number);
    SerializeObj(*object, out, StringRef(name), defaults, nesting + 1);
  }
  if (opened) out.EndObject();
}

void SerializeObj(const Obj& obj, KeyValueSerializerBase& out, StringRef key,
                  SerializeOptions& options, UInt32 nesting) {
  CheckDepth(nesting);
  if (obj.IsIndirect()) {
    out.StartObject(key);
    // With bit 0 set, the record of a reference does not depend on the object number, so two
    // objects that differ only in the numbers they refer to give the same "indirect" member.
    if (options.m_flags & 1) {
      out.Put(StringRef("indirect"), true);
    } else {
      out.Put(StringRef("indirect"), obj.GetObjNum());
    }
    // Expansion needs a limit, a map and a level below the limit. With m_max_depth 1, a reference
    // met at level 0 is expanded, but references inside its value are not.
    if (options.m_max_depth != 0 && options.m_visited && options.m_depth < options.m_max_depth) {
      UInt32& count = (*options.m_visited)[obj.GetObjNum()];
      // A count other than 0 means this object is being expanded further up. If object 4 refers to
      // 7 and 7 back to 4, the second 4 gets only its "indirect" member.
      if (count == 0) {
        const Obj* value = obj.GetDirect(true);
        if (value) {
          count = 1;
          ++options.m_depth;
          // Undoes the level and the count when the value has been written, also on an exception.
          // The count marks only the current path, so a second reference to the same object beside
          // the first is expanded again.
          struct Restore {
            SerializeOptions& options;
            UInt32 number;
            ~Restore() {
              --options.m_depth;
              (*options.m_visited)[number] -= 1;
            }
          } restore{options, obj.GetObjNum()};
          SerializeObj(*value, out, StringRef("value"), options, nesting + 1);
        }
      }
    }
    out.EndObject();
    return;
  }
  switch (obj.GetType()) {
    case kBool:
      out.Put(key, obj.GetBool());
      return;
    case kNumber: {
      const double value = obj.GetNumber();
      // Whole numbers in the Int32 range are written as integers: 3.0 becomes 3. For 2.5 the
      // rounded value is 3, which differs, so it stays a double, as does 2147483648, one past the
      // range. The range test comes before the cast, which would be undefined for larger values.
      const double rounded = std::floor(value + 0.5);
      if (value == rounded && rounded >= -2147483648.0 && rounded <= 2147483647.0) {
        out.Put(key, static_cast<Int32>(rounded));
      } else {
        out.Put(key, value);
      }
      return;
    }
    case kName:
      out.Put(key, obj.GetName());
      return;
    case kString:
      out.Put(key, obj.GetAsPDFText());
      return;
    case kArray:
      out.StartArray(key);
      for (int i = 0; i < obj.Size(); ++i) {
        // Empty slots are passed over here, unlike in ToForm, so a position in the record can be
        // lower than the array index.
        if (const Obj* item = obj.GetAt(i)) {
          SerializeObj(*item, out, StringRef(""), options, nesting + 1);
        }
      }
      out.EndArray();
      return;
    case kDict:
      out.StartObject(key);
      for (auto it = obj.DictBegin(); it != obj.DictEnd(); ++it) {
        if (!it->first || !it->second) continue;
        SerializeObj(*it->second, out, StringRef(it->first->GetName()), options, nesting + 1);
      }
      out.EndObject();
      return;
    case kStream: {
      out.StartObject(key);
      const Dict* dict = static_cast<const Stream&>(obj).GetDict();
      SerializeObj(*dict, out, StringRef("stream_dict"), options, nesting + 1);
      const Obj* type = const_cast<Dict*>(dict)->FindObj(NameId::Type);
      // Only streams whose Type is ObjStm have their contents listed; for others just the
      // dictionary is written, not the data.
      if (type && type->IsName() && std::strcmp(type->GetName(), "ObjStm") == 0) {
        SerializeObjectStream(obj, out, nesting);
      }
      out.EndObject();
      return;
    }
    // Types without a case above, kNull among them, still produce a record under the key, with the
    // type number.
    default:
      out.StartObject(key);
      out.Put(StringRef("type"), static_cast<Int32>(obj.GetType()));
      out.Put(StringRef("status"), "unhandled");
      out.EndObject();
      return;
  }
}

}  // namespace

void FileStreamFormAccess::Write(const FileStream& stream, WorkerVar& out) {
  // Data held in memory takes precedence, so such a stream gets "Fb" whether or not it is new.
  // Only "Fb" carries the bytes; "F" and "Fr" forms hold just the offset and numbers, so they
  // depend on the source the offset refers to.
  const char* marker = stream.m_in_memory ? "Fb" : (stream.m_is_new ? "Fr" : "F");
  if (stream.m_in_memory) {
    out.Set(StringRef("data"), WorkerVar(Hex(stream.MemoryBytes(), stream.MemorySize())));
  }
  out.Set(StringRef(kMarker), WorkerVar(marker));
  if (stream.m_offset >> 32) {
    out.Set(StringRef("offset_h"), WorkerVar(static_cast<double>(stream.m_offset >> 32)));
  }
  out.Set(StringRef("offset"), WorkerVar(static_cast<double>(Low32(stream.m_offset))));
  out.Set(StringRef("gen_num"), WorkerVar(static_cast<double>(stream.m_gen_num)));
  out.Set(StringRef("obj"), WorkerVar(static_cast<double>(stream.m_obj_num)));
}

void FileStreamFormAccess::Load(FileStream& stream, const WorkerVar& in) {
  const std::string marker = MarkerOf(in);
  // All earlier data sources are dropped before the marker is read, so old bytes or a pending
  // compression cannot mix with the loaded state.
  stream.DropDeferredDeflate();
  stream.m_is_new = false;
  stream.m_in_memory = false;
  stream.m_calc_length = 0;
  stream.m_data.clear();
  stream.m_shared.reset();
  // "b" implies a new stream in memory, while "r" below sets only the new flag. These match the
  // markers chosen in Write.
  if (marker.find('b') != std::string::npos) {
    stream.m_is_new = true;
    stream.m_in_memory = true;
    const std::string bytes = FromHex(in.GetMember("data").AsStringRef());
    stream.m_data.assign(bytes.begin(), bytes.end());
  }
  if (marker.find('r') != std::string::npos) stream.m_is_new = true;
  stream.m_offset = MemberOffset(in);
  stream.m_gen_num = static_cast<UInt16>(MemberInt(in, "gen_num"));
  stream.m_obj_num = static_cast<UInt32>(MemberInt(in, "obj"));
}

// `options` is shared with the whole walk. Its level and expansion counts are back at their
// starting values on return, though the map may have gained entries with count 0.
void Obj::Serialize(KeyValueSerializerBase& out, StringRef key, SerializeOptions& options) const {
  SerializeObj(*this, out, key, options, 0);
}

// The defaults have no map and a depth limit of 0, so references are written by number without
// their values.
void Obj::Serialize(KeyValueSerializerBase& out, StringRef key) const {
  SerializeOptions options;
  Serialize(out, key, options);
}

void Obj::ToWorkerVar(WorkerVar& out, const char* options) const {
  ToForm(*this, out, ReadFlags(options), 0);
}

// Arrays and dictionaries are emptied before they are refilled, so an exception can leave this
// object partly loaded.
void Obj::LoadFromWorkerVar(const WorkerVar& in, const WorkerVarContext* context) {
  LoadForm(*this, in, context, 0);
}

void ObjFromWorkerVar(const WorkerVar& in, const WorkerVarContext* context,
                      std::unique_ptr<Obj>& object, Indirect*& reference) {
  MakeFromForm(in, context, object, reference, 0);
}

Array::Array(const WorkerVar& form, const WorkerVarContext* context) {
  // A destructor does not run for an object whose constructor throws, so elements read before the
  // failure have to be cleared here before the exception goes on.
  try {
    LoadForm(*this, form, context, 0);
  } catch (...) {
    ClearElements();
    throw;
  }
}

}  // namespace SDF
}  // namespace kyv
