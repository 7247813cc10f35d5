#pragma once
// The one interface of every PDF value in memory: booleans, numbers, names,
// strings, null, dictionaries, arrays, streams and references to indirect
// objects. Code anywhere in the library walks, reads and changes objects
// through it without knowing their kind in advance; an operation that does
// not fit the receiver's kind throws, naming the operation.
//
// Ownership: a container owns its direct children. Indirect objects belong to
// their document's cross-reference table, and a direct object inside an
// indirect object's tree points at that indirect object through m_owner, so
// that a change anywhere in the tree marks the indirect object changed.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
class UString;
class WorkerVar;
class KeyValueSerializerBase;

namespace Common {
class Matrix2D;
}
namespace PDF {
class Rect;
}
namespace Filters {
class Filter;
class FilterWriter;
class XMLWriter;
}  // namespace Filters

namespace SDF {

class Obj;
// Keys are Names, passed as texts or NameIds (dict->FindObj(NameId::Type));
// callers that pass them so include SDF/Name.h for the conversion.
class Name;
class Indirect;
class SDFDoc;
class ObjVisitor;
struct WriteOptions;
struct EqualityOptions;
struct EqualitySkipSet;
struct SerializeOptions;
struct WorkerVarContext;
enum class NameId : UInt16;

// The key order of dictionaries: Obj::NameCompare.
struct NameLess {
  bool operator()(const Name* a, const Name* b) const noexcept;
};

// A dictionary's entries, keys in unsigned byte order. The dictionary owns
// its key names.
using DictMap = std::map<Name*, Obj*, NameLess>;
using DictIterator = DictMap::iterator;
using DictConstIterator = DictMap::const_iterator;

// Type numbers are fixed; the XML form and content hashes write them.
enum ObjType : int {
  kNull = 0,
  kBool = 1,
  kNumber = 2,
  kName = 3,
  kString = 4,
  kDict = 5,
  kArray = 6,
  kStream = 7,
};

class Obj {
public:
  Obj() = default;
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;
  virtual ~Obj();

  // ---- Null-safe kind tests ----
  // A null pointer, a reference to a free object and a Null all read as null,
  // so that a missing entry, a dangling reference and an explicit null are
  // absent alike. The other tests are false for all three.
  static bool IsNull(const Obj* obj);
  static bool IsBool(const Obj* obj);
  static bool IsNumber(const Obj* obj);
  static bool IsName(const Obj* obj);
  static bool IsString(const Obj* obj);
  static bool IsDict(const Obj* obj);
  static bool IsArray(const Obj* obj);
  static bool IsStream(const Obj* obj);

  // The strict order of names: texts compared as unsigned bytes, a prefix
  // first. True when a sorts before b.
  static bool NameCompare(const Name& a, const Name& b) noexcept;

  // Throws the common exception "<name>() can't be invoked on Obj of this
  // type." Every operation that does not fit the receiver's kind ends here.
  [[noreturn]] static void IllegalFunctionException(const char* name);

  // ---- Identity, copying and output ----
  virtual int GetType() const = 0;
  virtual void Accept(ObjVisitor& visitor) = 0;
  // The owner's document; null for a free-standing object.
  virtual SDFDoc* GetDoc() const;
  // A deep copy that belongs to no document. References are shared: an
  // Indirect returns itself.
  virtual Obj* Clone() const = 0;
  // The object in PDF syntax. `options` may be null.
  virtual void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const = 0;
  // The object as an XML element (NULL, BOOL, INT, FIXED, NAME, STRING,
  // ARRAY, DICT, STREAM), with attribute KEY when key is not null.
  // References write their value in place; a reference to a free entry and a
  // container already in `visited` (the enclosing path) write nothing.
  // Nesting deeper than 1,000 containers throws "Exceeds maximum nesting level".
  virtual void WriteXFDF(Filters::XMLWriter& xml, const char* key,
                         std::set<const Obj*>& visited) const;
  // Identity; an Indirect equals the direct object that is its value.
  virtual bool IsEqual(const Obj* other) const;
  // Deep comparison: same kinds, names byte for byte, numbers within the
  // tolerance (0.006 without options), strings as bytes or else as text,
  // streams by decoded data and dictionary. Without through_references two
  // references are equal when their object numbers are. A pair of objects
  // already under comparison counts as equal, which ends cycles.
  virtual bool IsEqual(const Obj* other, bool through_references,
                       const EqualityOptions* options) const;
  // The same, passing over the skip set's objects inside containers and
  // memoising proven pairs in options (which may be null).
  virtual bool IsEqual(const Obj* other, const EqualitySkipSet& skip, bool through_references,
                       EqualityOptions* options) const;

  // The value behind a reference (loaded first when `load` is set); every
  // other object is its own direct object.
  virtual Obj* GetDirect(bool load);
  virtual const Obj* GetDirect(bool load) const;
  // The indirect object that owns this object; an Indirect returns itself.
  virtual Indirect* GetIndirect();
  virtual const Indirect* GetIndirect() const;

  // ---- Booleans ----
  virtual bool IsBool() const;
  virtual bool GetBool() const;
  virtual void SetBool(bool value);

  // ---- Numbers ----
  virtual bool IsNumber() const;
  virtual double GetNumber() const;
  virtual void SetNumber(double value);

  virtual bool IsNull() const;

  // ---- Strings ----
  virtual bool IsString() const;
  // The bytes; null for an empty string.
  virtual const UChar* GetBuffer() const;
  // The bytes exactly as stored in the file (encrypted when it is).
  virtual std::vector<UInt8> GetRawBuffer() const;
  virtual void GetAsPDFText(UString& out) const;
  virtual std::string GetAsPDFText() const;
  virtual void SetString(const UString& text);
  virtual void SetString(const char* data, UInt32 size);

  // ---- Names ----
  virtual bool IsName() const;
  virtual const char* GetName() const;
  virtual void SetName(const char* text);

  // ---- Indirect objects and the owner ----
  virtual bool IsIndirect() const;
  virtual UInt32 GetObjNum() const;
  virtual UInt16 GetGenNum() const;
  virtual UInt64 GetOffset() const;
  virtual bool IsFree() const;
  virtual void SetMark(bool mark);
  virtual bool IsMarked() const;
  virtual bool IsLoaded() const;

  // ---- Containers ----
  virtual bool IsContainer() const;
  // Bytes of a string, entries of a dictionary or a stream's dictionary,
  // elements of an array; 1 for every other kind.
  virtual int Size() const;

  // ---- Dictionaries (a stream answers for its dictionary) ----
  virtual DictIterator DictBegin();
  virtual DictConstIterator DictBegin() const;
  virtual DictIterator DictEnd();
  virtual DictConstIterator DictEnd() const;
  virtual bool IsDict() const;
  // The entry of key, or DictEnd when it is missing or its value reads as null.
  virtual DictIterator Find(const Name& key);
  virtual Obj* FindObj(const Name& key);
  // The entry with exactly this key; throws when there is none.
  virtual DictIterator Get(const Name& key);
  // Stores value under key (replacing an older value) and returns the entry.
  virtual DictIterator Put(const Name& key, Obj* value);
  virtual void Erase(DictIterator pos);
  virtual void Erase(const Name& key);
  virtual void Replace(int index, Obj* value);
  virtual void Replace(DictIterator pos, Obj* value);
  virtual DictIterator Rename(StringRef old_key, StringRef new_key);
  virtual DictIterator Rename(DictIterator pos, StringRef new_key);

  // ---- Arrays ----
  virtual bool IsArray() const;
  virtual Obj* GetAt(int index) const;
  virtual Obj* Insert(int position, Obj* obj);
  virtual Obj* PushBack(Obj* obj);
  virtual void EraseAt(int position);

  // ---- Streams ----
  virtual bool IsStream() const;
  virtual bool IsNewStream() const;
  virtual UInt32 GetRawStreamLength() const;
  // An owned filter over the encoded data, decrypted when asked.
  virtual std::unique_ptr<Filters::Filter> GetRawStream(bool decrypt) const;
  // Places in `out` an owned filter over the decoded data; with `leave_last`
  // the last encoding of the filter list stays undone.
  virtual void GetDecodedStreamHlp(std::unique_ptr<Filters::Filter>& out, bool leave_last) const;
  virtual std::unique_ptr<Filters::Filter> GetDecodedStream() const;
  // Replaces the data, encoded through `encoder` when one is given.
  virtual void SetStreamData(const char* data, UInt32 size,
                             std::unique_ptr<Filters::Filter> encoder);

  // The index of the element that is this very pointer, or -1.
  virtual int GetObjIndex(const Obj* element) const;

  // ---- Change tracking ----
  // Forwards to the owning indirect object with the innermost changed object
  // (this one when `changed` is null); nothing for a free-standing object.
  virtual void SetDirty(bool dirty, Obj* changed = nullptr);
  virtual void ClearDirty();
  virtual bool IsDirty() const;

  // True for the document's shared Null and its placeholder indirect object:
  // containers never delete them.
  virtual bool IsDummy() const;
  virtual bool IsDummyPage() const;
  virtual void SetNumberNoSetDirty(double value);

  // ---- Value forms (SDF/ObjForms.h) ----
  // The typed record form: nested records under `key`, references expanded
  // up to options.m_max_depth levels. Nesting deeper than 1,000 throws
  // "Exceeds maximum nesting level".
  virtual void Serialize(KeyValueSerializerBase& out, StringRef key,
                         SerializeOptions& options) const;
  // The same with all options zero.
  void Serialize(KeyValueSerializerBase& out, StringRef key) const;
  // The WorkerVar form. `options` points at three flag bytes (plain names,
  // full references, values of references one level deep) or is null. An
  // abstract stream throws.
  virtual void ToWorkerVar(WorkerVar& out, const char* options) const;
  // Replaces this object's content with the object of a WorkerVar form;
  // references are resolved in the context's document.
  virtual void LoadFromWorkerVar(const WorkerVar& in, const WorkerVarContext* context);

  // ---- Path lookup ----
  // The object below this container at a "/"-separated path: a component
  // is a decimal index into an array or a key of a dictionary or stream.
  // Null when an entry is missing, an index is out of range, or a component
  // meets something else. Throws the illegal-function error when this
  // object is not a container.
  Obj* FindObjWithPath(const char* path);

  // ---- Building helpers ----
  // Each creates the value, stores it through the virtual Put, PushBack or
  // Insert and returns what is now stored. A receiver of the wrong kind
  // throws, and the new value is released.
  Obj* PutArray(NameId key);
  Obj* PutArray(const char* key);
  Obj* PutDict(NameId key);
  Obj* PutDict(const char* key);
  Obj* PutBool(NameId key, bool value);
  Obj* PutBool(const char* key, bool value);
  Obj* PutNumber(NameId key, double value);
  Obj* PutNumber(const char* key, double value);
  Obj* PutName(NameId key, NameId name);
  Obj* PutName(NameId key, const char* name);
  Obj* PutName(NameId key, StringRef name);
  Obj* PutName(const char* key, const char* name);
  Obj* PutName(StringRef key, StringRef name);
  void PutNull(const char* key);
  Obj* PutString(NameId key, const char* text);
  Obj* PutString(NameId key, const char* data, UInt32 size);
  Obj* PutString(const char* key, const char* text);
  Obj* PutString(const char* key, const char* data, UInt32 size);
  Obj* PutText(NameId key, const UString& text);
  Obj* PutText(const char* key, const UString& text);
  Obj* PutClone(NameId key, const Obj* obj);
  Obj* PutClone(const char* key, const Obj* obj);
  // With a key already made (another dictionary's, or one kept for asking
  // again): no name is built from text.
  Obj* PutClone(const Name& key, const Obj* obj);
  Obj* PutNumber(const Name& key, double value);
  Obj* PutName(const Name& key, const char* name);
  Obj* PutRect(NameId key, double x1, double y1, double x2, double y2);
  Obj* PutRect(NameId key, const PDF::Rect& rect);
  Obj* PutRect(const char* key, double x1, double y1, double x2, double y2);
  Obj* PutMatrix(NameId key, const Common::Matrix2D& matrix);
  Obj* PutMatrix(const char* key, const Common::Matrix2D& matrix);

  Obj* PushBackArray();
  Obj* PushBackDict();
  Obj* PushBackBool(bool value);
  Obj* PushBackNumber(double value);
  Obj* PushBackName(StringRef name);
  Obj* PushBackString(const char* text);
  Obj* PushBackString(const char* data, UInt32 size);
  Obj* PushBackNull();
  Obj* PushBackRect(double x1, double y1, double x2, double y2);

  Obj* InsertArray(int position);
  Obj* InsertName(int position, const char* name);
  Obj* InsertString(int position, const char* text);
  Obj* InsertNumber(int position, double value);

  // ---- Owner link ----
  // Set by the containers and the association visitor while they re-parent
  // a tree; for an Indirect this word is its loaded value.
  void SetOwner(Indirect* owner) noexcept;

protected:
  // A direct object's owning Indirect (null while free-standing); an
  // Indirect keeps its loaded value here.
  Obj* m_owner = nullptr;

private:
  Obj* PutNew(const Name& key, Obj* value);
  Obj* PushBackNew(Obj* value);
  Obj* InsertNew(int position, Obj* value);
  // The Null to store: the document's shared one when this object belongs to
  // a document, else a new one.
  Obj* MakeNull();
};

}  // namespace SDF
}  // namespace kyv
