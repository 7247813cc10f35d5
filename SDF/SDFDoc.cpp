/*
 * Forwards calls on the public document handle to its DocImpl and builds the objects that have a
 * factory of their own. The values made here get their entry through DocImpl::AddObj or, for
 * streams, through StreamDataWriter, and composite objects such as the colour space are put
 * together from those factories. Fonts are handled in two separate places: a registry in the
 * private dictionary, which one helper makes on demand, and a replacement font remembered in the
 * handle. DocImpl's constructor sets m_impl, so the constructors here do not store the result of
 * new.
 */
#include "SDF/SDFDoc.h"

#include <cstring>

#include "Common/Exception.h"
#include "Common/RefCountedBuffer.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/Filter.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {

namespace {

// Adds a new value, releasing it when the document refuses it.
Indirect* AddNew(DocImpl* doc, Obj* value) {
  try {
    return doc->AddObj(value);
  } catch (...) {
    // When AddObj throws, no entry holds the value, so it would leak without this delete.
    delete value;
    throw;
  }
}

std::unique_ptr<Filters::Filter> CopyOfBytes(const void* bytes, UInt32 size) {
  RefPtr<RefCountedLargeBuffer> buffer = RefCountedLargeBuffer::Create(size);
  // A null pointer can arrive here with size 0, and memcpy must not be given one even for no
  // bytes.
  if (size) std::memcpy(buffer->GetData(), bytes, size);
  return std::make_unique<Filters::ExtSharedBufInputFilter>(RefPtr<RefCountedByteBlock>(buffer),
                                                            size);
}

}  // namespace

SDFDoc::SDFDoc() {
  // The implementation points this handle at itself before it makes objects.
  new DocImpl(this);
}

SDFDoc::SDFDoc(const void* bytes, UInt32 size, bool check_page_tree, Int32 conformance_level) {
  // Null with size 0 passes as an empty input; null with any other size is refused before
  // CopyOfBytes would read through it.
  if (!bytes && size) KYV_THROW("bytes", "No document data");
  new DocImpl(this, CopyOfBytes(bytes, size), check_page_tree, conformance_level);
}

SDFDoc::SDFDoc(std::unique_ptr<Filters::Filter> input, bool check_page_tree,
               Int32 conformance_level) {
  new DocImpl(this, std::move(input), check_page_tree, conformance_level);
}

// Runs only for a handle whose constructor finished. If DocImpl's constructor throws, the new
// expression frees its memory and this destructor is not called, so nothing is deleted twice.
SDFDoc::~SDFDoc() { delete m_impl; }

Obj* SDFDoc::GetTrailer() { return m_impl->GetTrailer(); }
Indirect* SDFDoc::GetObj(UInt32 num) { return m_impl->GetObj(num); }
// With a table of 10 entries, 0 to 9 go to GetObj and 10 gives null. A number in range can still
// give a free entry.
Indirect* SDFDoc::GetObjOrNull(UInt32 num) { return num < XRefSize() ? GetObj(num) : nullptr; }
UInt32 SDFDoc::XRefSize() const { return m_impl->m_xref.Size(); }
bool SDFDoc::HasRepairedXRef() const { return m_impl->HasRepairedXRef(); }
Int32 SDFDoc::GetStatedPageCount() const { return m_impl->GetStatedPageCount(); }

Indirect* SDFDoc::ImportObj(Obj* obj, bool deep) { return m_impl->ImportObj(obj, deep); }

std::vector<Indirect*> SDFDoc::ImportObjs(const std::vector<Obj*>& objs,
                                          const std::set<Obj*>* skip) {
  return m_impl->ImportObjs(objs, skip);
}

Indirect* SDFDoc::CreateIndirectArray() { return AddNew(m_impl, new Array()); }
Indirect* SDFDoc::CreateIndirectDict() { return AddNew(m_impl, new Dict()); }
Indirect* SDFDoc::CreateIndirect(Obj* value) {
  // Only a fresh value is taken over: one that an entry or a container
  // already owns (of this document or another) stays with its owner, which
  // would otherwise be left holding a released object.
  if (!value) KYV_THROW("value", "No object to make indirect");
  // The two tests catch different owners: an entry, and a document whose container holds a direct
  // value. They must come before AddNew, which deletes what it is given when AddObj throws.
  if (value->IsIndirect() || value->GetDoc() != nullptr) {
    KYV_THROW("!value->IsIndirect() && !value->GetDoc()", "The object already has an owner");
  }
  return AddNew(m_impl, value);
}
Indirect* SDFDoc::CreateIndirectName(const char* name) { return AddNew(m_impl, new Name(name)); }
// Bypasses AddNew on purpose: its cleanup would delete the Null that the whole document shares.
Indirect* SDFDoc::CreateIndirectNull() { return m_impl->AddObj(m_impl->GetSharedNull()); }

Indirect* SDFDoc::CreateIndirectStream(const char* data, size_t size,
                                       std::unique_ptr<Filters::Filter> encoder) {
  // Stream data is measured in 32 bits throughout.
  if (size > 0xFFFFFFFFu) KYV_THROW("size <= 0xFFFFFFFF", "Stream data too large");
  return StreamDataWriter::CreateIndirect(*this, data, static_cast<UInt32>(size),
                                          std::move(encoder));
}

Indirect* SDFDoc::CreateIndirectStream(Filters::FilterReader& source,
                                       std::unique_ptr<Filters::Filter> encoder) {
  return StreamDataWriter::CreateIndirect(*this, source, std::move(encoder));
}

Indirect* SDFDoc::CreateExponentialFunction(const double* colour, int count) {
  Indirect* function = CreateIndirectDict();
  function->PutNumber("FunctionType", 2);
  // The exponent 1 makes the function linear: a C1 component of 0.8 gives 0.4 at input 0.5.
  function->PutNumber("N", 1);
  Obj* domain = function->PutArray("Domain");
  domain->PushBackNumber(0);
  domain->PushBackNumber(1);
  Obj* c0 = function->PutArray("C0");
  Obj* c1 = function->PutArray("C1");
  Obj* range = function->PutArray("Range");
  // The arrays grow in step because each component needs one C0, one C1 and a pair in Range. The
  // colour 0, 0.5, 1, 0 gives C1 [0 0.5 1 0] and a Range of eight numbers.
  for (int i = 0; i < count; ++i) {
    c0->PushBackNumber(0);
    c1->PushBackNumber(colour[i]);
    range->PushBackNumber(0);
    range->PushBackNumber(1);
  }
  return function;
}

Indirect* SDFDoc::CreateSeparationColorSpace(const char* colorant, const double cmyk[4]) {
  Indirect* space = CreateIndirectArray();
  // The order of the four elements is fixed by the PDF format: family, colorant name, alternate
  // space, tint function. The function must have as many outputs as the alternate space has
  // components, hence the 4.
  space->PushBackName("Separation");
  space->PushBackName(colorant ? colorant : "");
  space->PushBackName("DeviceCMYK");
  space->PushBack(CreateExponentialFunction(cmyk, 4));
  return space;
}

namespace {

// Gives null when there is no private dictionary, which each caller tests for. A missing registry,
// or a value of another kind under the key, is replaced by a new dictionary, so even a lookup can
// create it.
Obj* CreatedFontRegistry(DocImpl* impl) {
  Dict* priv = impl ? impl->GetPrivateDict() : nullptr;
  if (priv == nullptr) return nullptr;
  Obj* registry = priv->FindObj("Font");
  if (registry == nullptr || !registry->IsDict()) registry = priv->PutDict("Font");
  return registry;
}

}  // namespace

Obj* SDFDoc::FindCreatedFont(const char* key) {
  Obj* registry = CreatedFontRegistry(m_impl);
  if (registry == nullptr || key == nullptr) return nullptr;
  return registry->FindObj(Name(StringRef(key)));
}

// An entry does not outlast every save: DocImpl::FinalizeCreatedFonts finishes the registered
// fonts and empties the registry, putting back only those kept for their holders.
void SDFDoc::RegisterCreatedFont(const char* key, Obj* font_dict) {
  Obj* registry = CreatedFontRegistry(m_impl);
  if (registry == nullptr || key == nullptr || font_dict == nullptr) return;
  registry->Put(Name(StringRef(key)), font_dict);
}

void SDFDoc::UnregisterCreatedFont(const char* key) {
  Obj* registry = CreatedFontRegistry(m_impl);
  if (registry == nullptr || key == nullptr) return;
  registry->Erase(Name(StringRef(key)));
}

Obj* SDFDoc::CreateAndAddReplacementFontDictToResourceDict(Obj* resource_dict,
                                                          const char* font_name) {
  if (!resource_dict || !font_name) return nullptr;
  // Made at the first call and then reused: a second call with another name adds a key for the
  // same font entry, not a second font.
  if (!mp_replacement_font) {
    Indirect* font = CreateIndirectDict();
    font->PutName("Type", "Font");
    font->PutName("Subtype", "Type1");
    font->PutName("BaseFont", "Helvetica");
    font->PutName("Encoding", "WinAnsiEncoding");
    mp_replacement_font = font;
  }
  DictIterator fonts = resource_dict->Find(Name("Font"));
  if (fonts == resource_dict->DictEnd()) {
    resource_dict->PutDict("Font");
    // The iterator from before PutDict stands at the end, so the new entry has to be looked up
    // again before it is dereferenced below.
    fonts = resource_dict->Find(Name("Font"));
  }
  if (fonts == resource_dict->DictEnd()) {
    KYV_THROW("res_iter != resource_dict->DictEnd()", "Could not put Font dict into Resources");
  }
  fonts->second->Put(Name(font_name), mp_replacement_font);
  return mp_replacement_font;
}

}  // namespace SDF
}  // namespace kyv
