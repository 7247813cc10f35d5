/*
 * Builds a DeviceN space of subtype NChannel in a document. SepCollector first gathers the
 * Separation arrays the document already has, so that spot colorants can refer to them instead of
 * new ones. The builder then writes the colorant names, the DeviceCMYK alternate, a PostScript
 * calculator function that turns tints into CMYK, and the attributes dictionary. A channel's Lab
 * colour, when the back end can convert it, supplies both its weights in that function and the
 * colour of a newly made Separation.
 */
#include "PDF/Color/NChannel.h"

#include <cstdio>

#include "CMS/CMSBase.h"
#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Common/NumberLexer.h"
#include "SDF/Array.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Color {

namespace {

// Real documents nest a few levels; damaged ones may not end.
constexpr int kMaxWalkDepth = 64;

// The text is copied into the string before `buf` goes away; without a hook or a result the number
// is written as 0.
std::string Num(double v) {
  char buf[64];
  const char* text = Filters::detail::FormatNumberHook
                         ? Filters::detail::FormatNumberHook(v, buf, sizeof buf)
                         : nullptr;
  return text ? text : "0";
}

}  // namespace

void SepCollector::VisitArray(SDF::Array& array) {
  SDF::Obj& obj = array;
  if (obj.Size() != 4) return;
  SDF::Obj* kind = obj.GetAt(0);
  SDF::Obj* name = obj.GetAt(1);
  if (!SDF::Obj::IsName(kind) || std::string(kind->GetName()) != "Separation") return;
  if (!SDF::Obj::IsName(name)) return;
  // emplace leaves an existing key alone, so the first array found for a name wins.
  m_found.emplace(name->GetName(), &obj);
}

// Stops at references: Collect visits each numbered object itself, so following them would repeat
// work and could run in circles.
void SepCollector::Walk(SDF::Obj* obj, int depth) {
  if (!obj || depth > kMaxWalkDepth || obj->IsIndirect()) return;
  if (obj->IsArray()) {
    VisitArray(static_cast<SDF::Array&>(*obj));
    for (int i = 0; i < obj->Size(); ++i) Walk(obj->GetAt(i), depth + 1);
  } else if (obj->IsDict() || obj->IsStream()) {
    for (auto it = obj->DictBegin(); it != obj->DictEnd(); ++it) Walk(it->second, depth + 1);
  }
}

void SepCollector::Collect(SDF::SDFDoc& doc) {
  const UInt32 count = doc.XRefSize();
  // Object 0 is the head of the free list in a PDF cross-reference table and holds no value.
  for (UInt32 num = 1; num < count; ++num) {
    SDF::Indirect* ind = doc.GetObjOrNull(num);
    if (!ind || ind->IsFree()) continue;
    SDF::Obj* value = nullptr;
    try {
      value = ind->GetDirect(true);
    } catch (const Common::Exception&) {
      continue;  // a broken object holds no colour space to reuse
    }
    if (value && !value->IsIndirect()) Walk(value, 0);
  }
}

ColorSpace CreateNChannelColorSpace(SDF::SDFDoc* doc, const std::vector<std::string>& names,
                                    const std::vector<std::optional<LabColor>>* labs) {
  if (!doc) KYV_THROW("doc", "No document");
  const int n = static_cast<int>(names.size());
  SepCollector collector;
  // Runs before anything is created, so the arrays made below are not taken for the document's
  // own.
  collector.Collect(*doc);

  // The order of the pushes is the file format: family name, colorant names, alternate space, tint
  // function, attributes.
  SDF::Obj* space = doc->CreateIndirectArray();
  space->PushBackName("DeviceN");
  SDF::Obj* name_array = doc->CreateIndirectArray();
  std::vector<std::string> colorants;
  for (int i = 0; i < n; ++i) {
    std::string name = names[i];
    if (name.empty()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Color%d", i);
      name = buf;
    }
    colorants.push_back(name);
    name_array->PushBackName(name);
  }
  space->PushBack(name_array);
  space->PushBackName("DeviceCMYK");

  // Lab to CMYK through the back end, when there is one.
  CMS::TransformPtr lab_to_cmyk;
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    CMS::ProfilePtr lab = cms->CreateLabProfile(1, 1, 1);
    CMS::ProfilePtr cmyk = cms->GetCMYKProfile();
    if (lab && cmyk) lab_to_cmyk = cms->CreateTransform(*lab, *cmyk);
  }
  // Null when no list was given, the list is shorter than the names, or the channel has no colour.
  auto lab_of = [&](int i) -> const LabColor* {
    if (!labs || i >= static_cast<int>(labs->size()) || !(*labs)[i]) return nullptr;
    return &*(*labs)[i];
  };
  // Needs a non-null lab_to_cmyk, which both callers check first.
  auto cmyk_of_lab = [&](const LabColor& lab, double out[4]) {
    const double in[3] = {lab[0] / 100, (lab[1] + 128) / 256, (lab[2] + 128) / 256};
    lab_to_cmyk->TransformPoint(in, out);
  };

  // The tints sit on the stack; four running sums go above them.
  std::string program = "{0 0 0 0 ";
  // Each round adds one channel, tint times weight, to the four sums. A channel with a Lab colour
  // but no transform is skipped, even among the first four.
  for (int i = 0; i < n; ++i) {
    double weights[4] = {0, 0, 0, 0};
    if (const LabColor* lab = lab_of(i)) {
      if (!lab_to_cmyk) continue;
      cmyk_of_lab(*lab, weights);
    } else if (i < 4) {
      weights[i] = 1;
    } else {
      continue;
    }
    for (int j = 0; j < 4; ++j) {
      // Finds the tint below the sums, the j new sums and the weight just pushed. With n = 2, i =
      // 1 and j = 0 the index is 5: the weight and four sums lie above tint 1. After mul, the old
      // sum j is at index 4 for every j.
      program += Num(weights[j]) + " " + std::to_string(n + 4 + j - i) + " index mul 4 index add ";
    }
    // Rolls the four old sums above the four new ones and pops them, so each round starts with the
    // same stack depth.
    program += "8 -4 roll pop pop pop pop ";
  }
  // Brings the n tints above the sums to be popped, leaving just C, M, Y and K; for n = 2 this is
  // "6 -2 roll pop pop".
  program += std::to_string(n + 4) + " " + std::to_string(-n) + " roll";
  for (int i = 0; i < n; ++i) program += " pop";
  program += "}";
  SDF::Obj* tint = doc->CreateIndirectStream(program.data(), program.size());
  tint->PutNumber("FunctionType", 4);
  SDF::Obj* domain = tint->PutArray("Domain");
  for (int i = 0; i < n; ++i) {
    domain->PushBackNumber(0);
    domain->PushBackNumber(1);
  }
  // The function's output is clipped to Range, so sums above 1 from several full inks end at 1.
  SDF::Obj* range = tint->PutArray("Range");
  for (int i = 0; i < 4; ++i) {
    range->PushBackNumber(0);
    range->PushBackNumber(1);
  }
  space->PushBack(tint);

  SDF::Obj* attributes = space->PushBackDict();
  SDF::Obj* process = doc->CreateIndirectDict();
  process->PutName("ColorSpace", "DeviceCMYK");
  SDF::Obj* components = doc->CreateIndirectArray();
  for (const char* c : {"Cyan", "Magenta", "Yellow", "Black"}) components->PushBackName(c);
  process->Put("Components", components);
  attributes->Put("Process", process);
  SDF::Obj* colorant_dict = doc->CreateIndirectDict();
  for (int i = 0; i < n; ++i) {
    const std::string& name = colorants[i];
    // Process colorants are described under Process, and Alpha is no ink, so none of them gets a
    // Separation.
    if (name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black" ||
        name == "Alpha") {
      continue;
    }
    // A reference into the map: a missing name gets a null slot, and the space made below is
    // stored there, so a repeated name reuses it.
    SDF::Obj*& entry = collector.Found()[name];
    if (!entry) {
      double cmyk[4] = {0, 0, 0, 0};
      if (const LabColor* lab = lab_of(i)) {
        if (lab_to_cmyk) cmyk_of_lab(*lab, cmyk);
      }
      entry = doc->CreateSeparationColorSpace(name.c_str(), cmyk);
    }
    SDF::Obj* indirect = entry;
    // The dictionary should hold a reference. An array that is the whole value of a numbered
    // object is reached through its owner; one nested inside another object is cloned into a new
    // indirect array, leaving the source in place.
    if (!indirect->IsIndirect()) {
      SDF::Indirect* owner = indirect->GetIndirect();
      if (owner && owner->GetValue() == indirect) {
        indirect = owner;
      } else {
        SDF::Obj* copy = doc->CreateIndirectArray();
        for (int k = 0; k < entry->Size(); ++k) copy->PushBack(entry->GetAt(k)->Clone());
        indirect = copy;
      }
    }
    colorant_dict->Put(name.c_str(), indirect);
  }
  attributes->Put("Colorants", colorant_dict);
  attributes->PutName("Subtype", "NChannel");
  return ColorSpace(space);
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
