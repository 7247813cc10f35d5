#pragma once
// The tokenizer of PDF syntax. It reads one token at a time, builds numbers,
// names, strings, arrays and dictionaries and leaves every finished object on
// an operand stack. A token that is not an object (a keyword such as obj, R,
// stream, or a content-stream operator) stops the reading and stays in the
// token buffer for the caller. Every reader of PDF syntax derives from it and
// changes its behaviour only through the virtual operations.
#include <string>
#include <vector>

#include "Common/SlabAllocator.h"
#include "Common/SlabPool.h"
#include "Common/Types.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class DocImpl;
class Obj;
class iConformanceRecorder;
struct TextPieces;

// At most gl_max_levels - 1 arrays and dictionaries may be open at once.
extern const Int32 gl_max_levels;

class Parser {
public:
  // Character classes of the tokenizer, one set of bits per byte.
  enum CharClass : UInt8 {
    kWhite = 1,
    // Ends a regular token: white space and ( ) < > [ ] { } / %.
    kEndsToken = 2,
    // A printable byte that a name may hold without a # escape.
    kNameRegular = 4,
    // A token of its own: ( ) < > [ ] { } /.
    kDelimiter = 8,
  };
  static const UInt8 kCharClass[256];

  // How an operand is held. Numbers, names and booleans stay in this compact
  // form until a container or a caller needs them as objects.
  enum StackType : Int32 {
    eNull = 0,
    eObject = 1,
    eNumber = 2,
    eName = 3,
    eBool = 4,
    eSharedNull = 5,
  };

  struct StackValue {
    StackType m_type;
    // An object the stack holds without owning it (see PushBorrowed).
    bool m_borrowed = false;
    union {
      Obj* m_obj;
      double m_number;
      // NUL-terminated text in the stack's slab.
      const char* m_name;
      bool m_bool;
    };
  };

  // The operands, counted from the bottom (index 0). The stack owns the
  // direct objects it holds; name texts live in a slab that is released
  // whenever the stack becomes empty.
  class OprStack {
  public:
    explicit OprStack(Parser* parser);
    OprStack(const OprStack&) = delete;
    OprStack& operator=(const OprStack&) = delete;
    ~OprStack();

    Int32 size() const noexcept { return static_cast<Int32>(m_values.size()); }
    bool empty() const noexcept { return m_values.empty(); }

    void PushObj(Obj* obj);
    // An object that outlives the operands (a replayed display list's):
    // never deleted here, and PopObj hands out a copy of it.
    void PushBorrowed(Obj* obj);
    bool IsBorrowedAt(Int32 i) const {
      return i >= 0 && static_cast<size_t>(i) < m_values.size() && At(i).m_type == eObject && At(i).m_borrowed;
    }
    void PushSharedNull();
    // Inline: a content stream's commonest operand, pushed from the lexers
    // and the reader's replay alike.
    void PushNumber(double value) {
      StackValue v;
      v.m_type = eNumber;
      v.m_number = value;
      m_values.push_back(v);
    }
    void PushBool(bool value);
    // Copies the text (up to its first NUL) into the slab.
    void PushName(const char* text, UInt32 length);

    StackValue& At(Int32 i) { return m_values[static_cast<size_t>(i)]; }
    const StackValue& At(Int32 i) const { return m_values[static_cast<size_t>(i)]; }

    // Turns operand i into an object in place and returns it; null for an
    // empty operand or when the object cannot be allocated.
    Obj* MakeObjAt(Int32 i);
    Obj* operator[](Int32 i) { return MakeObjAt(i); }
    Obj* BackRef() { return MakeObjAt(size() - 1); }

    // Removes the top operand, deleting an owned direct object.
    void Pop();
    // The top operand as an object, removed without deleting: the caller owns it.
    Obj* PopObj();
    void Clear();
    // Drops every operand above `height` without deleting anything: their
    // objects have been handed over.
    void Truncate(Int32 height);
    // Marks operand i as handed over, so that popping it deletes nothing.
    void Release(Int32 i) { At(i).m_type = eNull; }

    // Whether operand i exists and is a number. A reference is never taken
    // for a number here: testing it would load an object in the middle of a
    // parse.
    bool IsNumber(Int32 i) const;
    double GetNumberAt(Int32 i) const;
    Int32 GetIntAt(Int32 i) const;
    Int32 GetNonNegativeIntAt(Int32 i) const;
    Int32 GetPositiveIntAt(Int32 i) const;
    // Operand i's name text (a name operand, or a name object).
    const char* GetNameAt(Int32 i) const;
    // Whether operand i is an object that is a reference to an indirect object.
    bool IsIndirectAt(Int32 i) const;

  private:
    // Deletes the object of an operand the stack owns.
    static void DeleteOperand(StackValue& value) noexcept;
    void OnEmpty();

    Parser* mp_parser;
    std::vector<StackValue> m_values;
    // Slabs released when the stack empties are kept for the next operands:
    // a content stream empties the stack at every operator.
    SlabPool m_slab_pool;
    SlabAllocator m_slab;
  };

  // The reader, with direct access to its window for the token scanners.
  class Reader : public Filters::FilterReader {
  public:
    using FilterReader::FilterReader;
    // The unread bytes of the window, taking the next window when it is
    // used up; null at the end of the data.
    const UChar* Window(UInt32& n) {
      if (mp_cur == mp_end && NextWindow() == 0) {
        n = 0;
        return nullptr;
      }
      n = static_cast<UInt32>(mp_end - mp_cur);
      return mp_cur;
    }
    // Moves past n bytes of the window that Window gave.
    void Skip(UInt32 n) { mp_cur += n; }
    // Where the cursor stands in an input that tells its place without
    // being moved (one that can seek): its held window's place and the
    // bytes used of it. -1 for any other input.
    Int64 Place();
  };

  // A parser without an input must be given one (AttachInput) before it
  // reads.
  explicit Parser(DocImpl* doc, Filters::Filter* input = nullptr);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  virtual ~Parser();

  // ---- Operations a derived reader may change ----
  // True for readers to whom a malformed number reads as 0.
  virtual bool IsLenientNumber() const;
  // May consume a token that is not an object inside an array or dictionary
  // (the reference operator R of the object parsers).
  virtual bool ContainerOperator(const char* token);
  // The document's shared Null when there is a document, else a new Null.
  virtual Obj* CreateNull();
  // Sees the bytes of every string before its object is made.
  virtual void OnString(std::vector<UInt8>& bytes);
  virtual void PushNumber(double value);

  // ---- Reading ----
  // Reads the next token; when it begins an object, reads the whole object,
  // pushes it and returns true. Otherwise returns false with the token in
  // the token buffer.
  bool GetObj();
  // The next raw token into the token buffer; empty at the end of input.
  void ReadToken();
  // Reads objects until a token is not an object and returns that token.
  // With `position`, stores where the token after the first one starts.
  const char* ReadToKeyword(bool clear_stack, Int64* position = nullptr);
  // After "startxref": consumes a line end (CR, LF or CR LF) and the byte
  // after it, and answers that byte; without a line end, answers the byte
  // consumed in its place.
  Int32 GetAfterEol();
  // Skips an optional CR and an optional LF; returns the next byte unconsumed.
  Int32 PeekAfterEol();

  // The readers behind GetObj, called once ReadToken has read the opening
  // token; each pushes exactly one operand. LexArray and LexDict answer
  // whether their own closing delimiter ended the container.
  bool LexArray();
  bool LexDict();
  void LexLiteralString();
  void LexHexString();
  void LexName();
  void LexNumberToken();

  // Reads the text array whose '[' is the next byte into `out`, from the
  // reader's window alone and without an object per piece, and answers the
  // bytes it spans up to and including its ']'; nothing is consumed. 0 when
  // the array holds anything but plain strings and numbers (a name, a
  // nested array, a dictionary, a comment, a damaged string), runs past the
  // window, or the document is checked for conformance: LexArray then reads
  // it from its start and gives the same values, or the same errors.
  UInt32 ScanTextArray(TextPieces& out);
  // The same for a string whose '(' or '<' is the next byte: `out` holds it
  // as its one piece.
  UInt32 ScanTextString(TextPieces& out);
  // Reads a number whose first byte is next, as GetObj reads it, when its
  // token lies wholly in the reader's window, and pushes it; false, with
  // nothing consumed, otherwise (also while the document is checked).
  // GetObj then reads it. The token buffer is left as it was.
  bool LexNumberInWindow();

  const char* GetToken() const noexcept { return m_token.c_str(); }
  UInt32 GetTokenLength() const noexcept { return static_cast<UInt32>(m_token.size()); }
  bool TokenIs(const char* text) const noexcept { return m_token == text; }

  OprStack& GetOperandStack() noexcept { return m_operand_stack; }
  Reader& GetReader() noexcept { return m_stream; }
  DocImpl* GetDocImpl() const noexcept { return mp_doc; }

  // Points the reader at another input; the held window is dropped.
  void AttachInput(Filters::Filter* input);
  // Commits the reader and answers the input filter's position.
  Int64 GetPosition();

  // Where conformance faults go while the document is checked; may be null.
  void SetConformanceRecorder(iConformanceRecorder* recorder) noexcept { mp_recorder = recorder; }

  // Range checks, then rounding to the nearest integer (ties to even).
  static Int32 ToInt(double raw_num);
  static Int32 ToNonNegativeInt(double raw_num);
  static Int32 ToPositiveInt(double raw_num);

protected:
  // The document's conformance level (0 without a document).
  Int32 GetConformanceLevel() const;
  // The PDF/A part of the level: 1 to 4, 0 when not checking.
  Int32 GetPDFAPart() const;
  bool IsChecking() const;
  void RecordError(int code, Obj* obj = nullptr);
  // Consumes a comment up to and including its line end.
  void SkipComment();
  // Skips white space and comments; the next byte unconsumed, -1 at the end.
  Int32 SkipWhiteAndComments();
  void CheckStringLength(size_t length);
  // The rest of a regular token whose first byte is next, appended to the
  // token buffer.
  void ReadRegularToken();

  OprStack m_operand_stack;
  Reader m_stream;
  // The last token, NUL-terminated; empty means the end of input.
  std::string m_token;
  DocImpl* mp_doc;
  UChar m_whitespace[256];
  // Arrays and dictionaries open right now.
  Int32 m_max_nesting = 0;
  // Set by the readers of a file's objects, where no operator may stand in a
  // dictionary: a stray word there is dropped and the dictionary read on, and
  // only the keywords that frame an object end it. Content readers leave it
  // off, so an operator still ends a dictionary that was never closed.
  bool m_skip_stray_dict_tokens = false;
  iConformanceRecorder* mp_recorder = nullptr;

private:
  UInt32 ScanText(TextPieces& out, bool array);
  // Scratch text of the name being read; keeps its capacity.
  std::string m_name;
};

}  // namespace SDF
}  // namespace kyv
