/*
 * Runs a small operator loop over an appearance string: operands pile up on the parser's stack
 * until an operator token arrives, which is then matched by name and applied to the builder or its
 * current graphics state. Resource names are resolved through a ContentResources stack local to
 * the call. Font and spacing values are also copied into members, where the getters find them
 * after Parse. Reading and executing have separate exception handlers, so a bad operator costs
 * only itself, while repeated read failures end the loop.
 */
#include "PDF/DAParser.h"

#include <cstring>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/ColorSpace.h"
#include "PDF/ContentColorSpace.h"
#include "PDF/ContentResources.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/GState.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// A DA string is a line or two; more operands than this are not one.
constexpr Int32 kMaxOperands = 64;
// Reads that fail this many times in a row end the string.
constexpr Int32 kMaxReadErrors = 8;

// Collects what the graphics state needs to know of one colour space. `cs` is stored as a bare
// pointer, so a space taken off the operand stack must come with a holder that keeps it alive; one
// found in the resources comes with none. Pattern spaces report 0 components, and an unknown
// family throws, which drops the operator.
GState::ColorSide SideOf(SDF::Obj* cs, std::shared_ptr<SDF::Obj> holder) {
  GState::ColorSide side;
  side.mp_space_obj = cs;
  side.m_space_holder = std::move(holder);
  side.m_family = ClassifyColorSpace(cs);
  side.m_comps = side.m_family == ColorSpace::kPattern ? 0 : GetColorSpaceComponentCount(cs);
  if (side.m_family == ColorSpace::kUnknownSpace) KYV_THROW("cs", "Unknown color space");
  side.m_space = CreateContentColorSpace(cs);
  return side;
}

}  // namespace

DAParser::DAParser(SDF::SDFDoc* doc) : SDF::Parser(doc ? doc->GetImpl() : nullptr) {}

DAParser::~DAParser() = default;

void DAParser::Parse(ElementBuilderImpl& builder, const GState* state, SDF::Obj* da,
                     SDF::Obj* resources, SDF::Obj* resources2) {
  // The builder is started before the string is looked at, so a missing or non-string DA still
  // leaves it ready on the caller's state.
  builder.Begin(state);
  // Text-state operators are taken without a BT.
  builder.BT();
  builder.NullifyCurrentElement();
  if (!da || !da->IsString()) return;

  ContentResources res;
  // Push order sets the precedence: the dictionary pushed last is searched first, so swapping
  // these two lines would change which font or colour space a shared name resolves to.
  res.Push(resources);
  if (resources2) res.Push(resources2);
  static const SDF::Name kFont("Font"), kColorSpace("ColorSpace"), kPattern("Pattern"),
      kExtGState("ExtGState");

  const UChar* bytes = da->GetBuffer();
  const int size = da->Size();
  Filters::ExtBufInputFilter input(bytes ? bytes : reinterpret_cast<const UChar*>(""),
                                   bytes && size > 0 ? static_cast<UInt32>(size) : 0);
  AttachInput(&input);
  OprStack& ops = GetOperandStack();
  GState& gs = builder.CurrentGState();
  Int32 read_errors = 0;
  for (;;) {
    ops.Clear();
    try {
      while (GetObj()) {
        // Guards against endless operands. The 65th one empties the stack, so 70 numbers before an
        // operator leave it just the last 5.
        if (ops.size() > kMaxOperands) ops.Clear();
      }
      read_errors = 0;
    } catch (const Common::Exception&) {
      // The counter goes back to 0 after a good read, so scattered errors never add up to the
      // limit; eight in a row do, and the cleanup below the loop still runs.
      if (++read_errors >= kMaxReadErrors) break;
      continue;
    }
    const std::string op = GetToken();
    // No token after the operands means the input is used up; operands left without an operator
    // are discarded.
    if (op.empty()) break;
    const Int32 n = ops.size();
    // Both helpers report bad operands by throwing into the handler at the end of the loop body,
    // so an operator that checks its operands first changes nothing when they are wrong.
    auto need = [&](Int32 count, const char* condition) {
      if (n != count) {
        throw Common::Exception(condition, __LINE__, __FILE__, "kyv::PDF::DAParser::Parse",
                                op.c_str(), 0);
      }
    };
    auto num = [&](Int32 i) {
      if (!ops.IsNumber(i)) KYV_THROW("IsNumber", "Bad operand");
      return ops.GetNumberAt(i);
    };
    try {
      const char c0 = op[0];
      // Colour operators come in pairs that differ in case: RG sets the stroke colour, rg the fill
      // colour.
      const bool stroke = c0 >= 'A' && c0 <= 'Z';
      if (op == "CS" || op == "cs") {
        need(1, "m_operand_stack.size() == 1");
        SDF::Obj* cs = ops.MakeObjAt(0);
        if (!cs) KYV_THROW("cs", "Bad operand");
        // A name that is not itself a known colour space is taken as a key into the ColorSpace
        // resources. The object found there belongs to the document, hence the null holder.
        if (cs->IsName() && ClassifyColorSpace(cs) == ColorSpace::kUnknownSpace) {
          SDF::Obj* found = res.GetResource(kColorSpace, cs->GetName());
          builder.SetColorSpace(stroke, SideOf(found, nullptr));
        } else {
          // "null" is the document's shared null, which no holder may delete.
          SDF::Obj* popped = ops.PopObj();
          std::shared_ptr<SDF::Obj> holder(popped && popped->IsDummy() ? popped->Clone() : popped);
          // The bare pointer must be taken before the call: argument evaluation order is
          // unspecified, so calling holder.get() beside std::move(holder) could read a holder that
          // is already empty.
          SDF::Obj* obj = holder.get();
          builder.SetColorSpace(stroke, SideOf(obj, std::move(holder)));
        }
      } else if (op == "G" || op == "g") {
        need(1, "m_operand_stack.size() == 1");
        const double v = num(0);
        builder.SetDeviceColor(stroke, ColorSpace::kDeviceGray, &v, 1);
      } else if (op == "RG" || op == "rg") {
        need(3, "m_operand_stack.size() == 3");
        const double v[3] = {num(0), num(1), num(2)};
        builder.SetDeviceColor(stroke, ColorSpace::kDeviceRGB, v, 3);
      } else if (op == "K" || op == "k") {
        need(4, "m_operand_stack.size() == 4");
        const double v[4] = {num(0), num(1), num(2), num(3)};
        builder.SetDeviceColor(stroke, ColorSpace::kDeviceCMYK, v, 4);
      } else if (op == "SC" || op == "sc") {
        if (n != 1 && n != 3 && n != 4) {
          KYV_THROW("false", stroke ? "Invalid number of arguments for SC operator."
                                    : "Invalid number of arguments for sc operator.");
        }
        double v[4];
        for (Int32 i = 0; i < n; ++i) v[i] = num(i);
        builder.SetColor(stroke, v, n);
      } else if (op == "SCN" || op == "scn") {
        if (n <= 0) {
          throw Common::Exception("m_operand_stack.size() > 0", __LINE__, __FILE__,
                                  "kyv::PDF::DAParser::Parse", op.c_str(), 0);
        }
        double v[ContentColor::kMaxComps];
        // A last operand that is no number names a pattern, and the numbers before it are its
        // colour components: "0.5 0.2 0.1 /P1 scn" has n = 4, pattern P1 and count = 3. The count
        // is checked before the loop because `v` has a fixed size.
        const char* pattern_name = ops.IsNumber(n - 1) ? nullptr : ops.GetNameAt(n - 1);
        const Int32 count = pattern_name ? n - 1 : n;
        if (count > ContentColor::kMaxComps) KYV_THROW("count", "Too many components");
        for (Int32 i = 0; i < count; ++i) v[i] = num(i);
        if (pattern_name) {
          SDF::Obj* pattern = res.GetResource(kPattern, pattern_name);
          builder.SetPatternColor(stroke, pattern, v, count, -1);
        } else {
          builder.SetColor(stroke, v, count);
        }
      } else if (op == "d") {
        need(2, "m_operand_stack.size() == 2");
        SDF::Obj* array = ops.MakeObjAt(0);
        if (!SDF::Obj::IsArray(array)) KYV_THROW("IsArray", "Bad dash array");
        std::vector<double> dashes;
        for (int i = 0; i < array->Size(); ++i) dashes.push_back(array->GetAt(i)->GetNumber());
        gs.SetDashPattern(dashes, num(1));
      } else if (op == "gs") {
        need(1, "m_operand_stack.size() == 1");
        SDF::Obj* ext = res.FindResource(kExtGState, ops.GetNameAt(0));
        // An unknown ExtGState name is passed over without an error.
        if (ext) builder.ApplyExtGState(ext);
      } else if (op == "i") {
        need(1, "m_operand_stack.size() == 1");
        gs.SetFlatness(num(0));
      } else if (op == "J" || op == "j") {
        need(1, "m_operand_stack.size() == 1");
        const double v = num(0);
        // Clamped before the cast, since converting a double outside the Int32 range is undefined;
        // 3e9 becomes 2147483647 and 1.9 becomes 1.
        const Int32 k = v > 2147483647.0 ? 2147483647 : v < -2147483648.0 ? -2147483647 - 1
                                                                          : static_cast<Int32>(v);
        if (op == "J") {
          gs.SetLineCap(k);
        } else {
          gs.SetLineJoin(k);
        }
      } else if (op == "w") {
        need(1, "m_operand_stack.size() == 1");
        gs.SetLineWidth(num(0));
      } else if (op == "ri") {
        // More lenient than its neighbours: extra operands are allowed, the last one counts, and a
        // number there is ignored.
        if (n >= 1 && !ops.IsNumber(n - 1)) {
          const char* name = ops.GetNameAt(n - 1);
          if (name) gs.SetRenderingIntent(GState::RenderingIntentFromName(name));
        }
      } else if (op == "Tc") {
        need(1, "m_operand_stack.size() == 1");
        // num() throws before the assignment, so a bad operand leaves the member as it was. When
        // an operator occurs twice, the later value wins. The same holds for TL, Ts, Tw and Tz.
        m_char_spacing = num(0);
        gs.SetCharSpacing(m_char_spacing);
      } else if (op == "TL") {
        need(1, "m_operand_stack.size() == 1");
        m_leading = num(0);
        gs.SetLeading(m_leading);
      } else if (op == "Ts") {
        need(1, "m_operand_stack.size() == 1");
        m_text_rise = num(0);
        gs.SetTextRise(m_text_rise);
      } else if (op == "Tw") {
        need(1, "m_operand_stack.size() == 1");
        m_word_spacing = num(0);
        gs.SetWordSpacing(m_word_spacing);
      } else if (op == "Tz") {
        need(1, "m_operand_stack.size() == 1");
        m_horizontal_scale = num(0);
        gs.SetHorizontalScale(m_horizontal_scale);
      } else if (op == "Tr") {
        need(1, "m_operand_stack.size() == 1");
        const double v = num(0);
        // Modes outside 0 to 7 fall back to 0, so 9 and 7.5 both give 0, while 2.9 is cut to 2.
        gs.SetTextRenderMode(v >= 0 && v <= 7 ? static_cast<Int32>(v) : 0);
      } else if (op == "Tm") {
        need(6, "m_operand_stack.size() == 6");
        builder.Tm(num(0), num(1), num(2), num(3), num(4), num(5));
      } else if (op == "Tf") {
        need(2, "m_operand_stack.size() == 2");
        const char* name = ops.IsNumber(0) ? nullptr : ops.GetNameAt(0);
        if (!name) KYV_THROW("IsName", "Bad font name");
        const double size = num(1);
        // Name and size are recorded before the resource lookup, so the getters report them even
        // if no such font is found. The lookup uses the name as written in the string; the change
        // to "Helvetica" touches only the reported name.
        m_font_name = name;
        m_font_size = size;
        SDF::Obj* font = res.FindResource(kFont, name);
        builder.Tf(font, size);
        if (m_font_name == "Helv") m_font_name = "Helvetica";
      }
    } catch (const Common::Exception&) {
      // The operator has no effect; the rest of the string still counts.
    }
  }
  ops.Clear();
  // `input` is a local of this call, so the parser must let go of it before returning.
  AttachInput(nullptr);
}

}  // namespace PDF
}  // namespace kyv
