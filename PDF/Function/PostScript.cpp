/*
 * Compiles the text of a calculator function into a flat instruction list and runs that list on a
 * stack of numbers and booleans. The constructor decodes the stream and has the parser append to
 * m_funct; nesting survives only as indexes, because if and ifelse rewrite the record of their
 * opening bracket with the place to go on from. Eval reaches Run directly, or through the result
 * cache when the program is long. Run pushes the inputs, calls Execute over the whole list and
 * pops the outputs. The list does not change after construction and each run has its own stack, so
 * evaluations share nothing but the cache.
 */
#include "PDF/Function/PostScript.h"

#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/Parser.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Funct {

namespace {

using Instruction = PostScript::Instruction;

constexpr const char* kFile = "PDF/Function/PostScript";
constexpr const char* kExecute = "kyv::PDF::Funct::PostScript::Execute";

// The operator spellings, in instruction-code order up to e_xor.
constexpr const char* kOperatorNames[] = {
    "abs",  "add",      "and",   "atan", "bitshift", "ceiling", "copy", "cos",  "cvi",  "cvr",
    "div",  "dup",      "eq",    "exch", "exp",      "false",   "floor", "ge",  "gt",   "idiv",
    "if",   "ifelse",   "index", "le",   "ln",       "log",     "lt",   "mod",  "mul",  "ne",
    "neg",  "not",      "or",    "pop",  "roll",     "round",   "sin",  "sqrt", "sub",  "true",
    "truncate", "xor"};

// Each failure reports the line of this helper, so the condition text, and the function name where
// one is passed, are what tell failures apart.
[[noreturn]] void EvalError(const char* condition, const char* function = kExecute) {
  throw Common::Exception(condition, __LINE__, kFile, function, "", 0);
}

// Truncation toward zero to 32 bits; values beyond the range (and NaN) are
// held inside it instead of reaching an undefined conversion.
Int32 ToInt(double v) { return Color::TruncToInt32(v); }

// Emits records in one pass as keywords arrive, with no tree in between. It fills the caller's
// vector through a reference, so that vector must outlive the parser.
class PostScriptFunctionParser : public SDF::Parser {
public:
  PostScriptFunctionParser(SDF::DocImpl* doc, Filters::Filter* input, std::vector<Instruction>& program)
      : Parser(doc, input), m_program(program) {
    m_cur_expr.reserve(8);
  }

  // Compiles the whole text into the program.
  void ParseExpression() {
    // The first keyword has to be an opening bracket with nothing ahead of it: a literal before
    // the bracket would already make two records.
    if (!OprDispatch() || m_program.size() != 1 || m_program[0].instruct_id != PostScript::e_expression) {
      KYV_THROW("m_funct.size() == 1 && m_funct[0].instruct_id == e_expression",
                "Invalid PostScript function");
    }
    while (OprDispatch()) {
    }
    if (m_program.empty()) KYV_THROW("!m_funct.empty()", "Invalid PostScript function");
    // Record 0 holds the index of the last instruction, the same form that ifelse gives the record
    // of its second procedure.
    m_program[0].operand = double(m_program.size() - 1);
    // Just the outermost procedure may be left unclaimed. Two entries mean a bracketed body
    // without its if or ifelse; none means that a keyword claimed the outermost one.
    if (m_cur_expr.size() != 1) {
      KYV_THROW("m_cur_expr.size() == 1",
                "Invalid PostScript function. if/ifelse statements don't match the procedure "
                "brackets.");
    }
  }

private:
  void Append(const Instruction& instruction) {
    // The bound also keeps every index within the Int32 entries of m_cur_expr and exact in the
    // double operand that stores jump targets.
    if (m_program.size() >= PostScript::kMaxInstructions) {
      KYV_THROW("m_funct.size() < kMaxInstructions", "Invalid PostScript function");
    }
    m_program.push_back(instruction);
  }

  // A record stops being e_expression once an if or an ifelse claims it as its first procedure, so
  // this also rejects a start that has been used that way.
  bool IsProcedureStart(Int32 index) const {
    return index >= 0 && size_t(index) < m_program.size() &&
           m_program[size_t(index)].instruct_id == PostScript::e_expression;
  }

  // One keyword with the operands before it; false at the end of the text.
  bool OprDispatch() {
    const char* keyword = ReadToKeyword(false);
    // At the end of the text, literals with no keyword after them are dropped and not compiled.
    if (!keyword || !*keyword) {
      m_operand_stack.Clear();
      return false;
    }
    // Literals are emitted in reading order ahead of the keyword that follows them, so "2 3 add"
    // becomes number 2, number 3, add. Brackets pass through here too, which is how a literal just
    // before a closing bracket gets into the body.
    for (Int32 i = 0; i < m_operand_stack.size(); ++i) {
      const StackValue& value = m_operand_stack.At(i);
      if (value.m_type == eNumber) {
        m_current.instruct_id = PostScript::e_number;
        m_current.operand = value.m_number;
      } else if (value.m_type == eBool) {
        // A boolean keeps the operand field of the literal before it.
        m_current.instruct_id = value.m_bool ? PostScript::e_true : PostScript::e_false;
      } else if (value.m_type == eObject && value.m_obj && value.m_obj->IsNumber()) {
        m_current.instruct_id = PostScript::e_number;
        m_current.operand = value.m_obj->GetNumber();
      } else if (value.m_type == eObject && value.m_obj && value.m_obj->IsBool()) {
        m_current.instruct_id = value.m_obj->GetBool() ? PostScript::e_true : PostScript::e_false;
      } else {
        m_operand_stack.Clear();
        KYV_THROW("false", "Invalid operand to a PostScript function");
      }
      Append(m_current);
    }
    m_operand_stack.Clear();
    const std::string word = keyword;
    if (word == "{") {
      // Procedures that are closed but not yet claimed count here as well. An enclosing procedure
      // stays on the list while an inner one is read, so this is also what limits how deep Execute
      // can recurse.
      if (m_cur_expr.size() >= PostScript::kMaxNesting) {
        KYV_THROW("m_cur_expr.size() < kMaxNesting", "Invalid PostScript function");
      }
      Instruction start{PostScript::e_expression, 0};
      Append(start);
      m_cur_expr.push_back(Int32(m_program.size() - 1));
      return true;
    }
    // A closing bracket needs no record: if and ifelse take the end of a body from the program
    // size at the moment their keyword is read.
    if (word == "}") return true;
    if (word == "if") {
      if (m_cur_expr.empty() || !IsProcedureStart(m_cur_expr.back())) {
        KYV_THROW("!m_cur_expr.empty()", "Invalid PostScript function");
      }
      Instruction& start = m_program[size_t(m_cur_expr.back())];
      // The target is the index after the body. In "{ dup 0 lt { neg } if }" the records are 0
      // expression, 1 dup, 2 number, 3 lt, 4 the inner bracket, 5 neg; the size is 6, so record 4
      // becomes an if that goes to 6 when the condition is false.
      start.operand = double(m_program.size());
      start.instruct_id = PostScript::e_if;
      m_cur_expr.pop_back();
      return true;
    }
    if (word == "ifelse") {
      const size_t depth = m_cur_expr.size();
      if (depth < 2 || !IsProcedureStart(m_cur_expr[depth - 2]) || !IsProcedureStart(m_cur_expr[depth - 1])) {
        KYV_THROW("m_cur_expr.size() >= 2", "Invalid PostScript function");
      }
      const Int32 e1 = m_cur_expr[depth - 2];
      const Int32 e2 = m_cur_expr[depth - 1];
      // The second procedure keeps the index of its last instruction and the first one points at
      // the second's record. In "{ dup 0 lt { neg } { 2 mul } ifelse }" the brackets are records 4
      // and 6 and mul is 8: record 6 gets 8, and record 4 becomes an ifelse with 6. An empty
      // second body gets its own index, so execution still continues right after it.
      m_program[size_t(e2)].operand = double(m_program.size() - 1);
      m_cur_expr.pop_back();
      m_program[size_t(e1)].operand = double(e2);
      m_program[size_t(e1)].instruct_id = PostScript::e_ifelse;
      m_cur_expr.pop_back();
      return true;
    }
    // The position in the name table is the instruction code, so the table and the enum must
    // change together. The words if and ifelse are in the table to hold their places but have
    // returned above.
    for (UInt8 code = 0; code <= PostScript::e_xor; ++code) {
      if (word == kOperatorNames[code]) {
        m_current.instruct_id = code;
        Append(m_current);
        return true;
      }
    }
    KYV_THROW("false", "Unknown operator: %s encountered in a PostScript function", word.c_str());
  }

  std::vector<Instruction>& m_program;
  // Reused from record to record, so an operator carries whatever operand the last literal left
  // here. Execute reads the operand of a program record just for jumps and for literals it pushes.
  Instruction m_current{PostScript::e_null, 0};
  // Starts of the procedures not yet claimed by an if or ifelse, outermost first. They are indexes
  // and not pointers because Append may move the vector.
  std::vector<Int32> m_cur_expr;
};

}  // namespace

// The operand stack: 128 entries inline, doubling on the heap beyond.
class PostScript::Stack {
public:
  size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  // Neither accessor checks the size, and pop does not either: the caller has to make sure that
  // the entry exists.
  Instruction& top() noexcept { return m_data[m_size - 1]; }
  Instruction& at_from_top(size_t k) noexcept { return m_data[m_size - 1 - k]; }
  void pop() noexcept { --m_size; }
  // The entry must not refer to this stack's own storage, because Grow can free it before the copy
  // is made. That is why dup, copy and index take a local copy first.
  void push(const Instruction& entry) {
    if (m_size == m_capacity) Grow();
    m_data[m_size++] = entry;
  }
  void push_number(double v) { push(Instruction{e_number, v}); }

private:
  void Grow() {
    std::vector<Instruction> bigger(m_capacity * 2, Instruction{e_null, 0});
    // The entries are copied out before the swap, as m_data may point into the old heap block,
    // which is freed when this method returns. m_data has to be set again after the swap.
    std::memcpy(bigger.data(), m_data, sizeof(Instruction) * m_size);
    m_heap.swap(bigger);
    m_data = m_heap.data();
    m_capacity = m_heap.size();
  }

  Instruction m_inline[128];
  std::vector<Instruction> m_heap;
  // Points into the object itself until the first Grow, so a copied stack would still use the
  // storage of the source. Pass it by reference.
  Instruction* m_data = m_inline;
  size_t m_size = 0;
  size_t m_capacity = 128;
};

PostScript::PostScript(SDF::Obj* obj) : FunctionImpl(obj, obj) {
  if (!m_clip_to_range) KYV_THROW("m_clip_to_range", "PostScript function is missing the range");
  std::unique_ptr<Filters::Filter> data = obj->GetDecodedStream();
  if (!data) KYV_THROW("data", "Invalid PostScript function");
  m_funct.reserve(128);
  SDF::SDFDoc* doc = obj->GetDoc();
  // The parser reads from the filter through a plain pointer; data is declared first and so
  // outlives it.
  PostScriptFunctionParser parser(doc ? doc->GetImpl() : nullptr, data.get(), m_funct);
  parser.ParseExpression();
  // Short programs run each time: one of 80 records has no cache, one of 81 has.
  if (m_funct.size() > 80) m_cache = std::make_unique<EvalCache>(m_input_sz, m_output_sz, m_domain);
}

PostScript::~PostScript() = default;

void PostScript::Eval(const double* in, double* out) const {
  if (m_cache) {
    m_cache->Eval(in, out, [this](const double* i, double* o) { Run(i, o); });
    return;
  }
  Run(in, out);
}

void PostScript::Run(const double* in, double* out) const {
  Stack stack;
  // The last input ends up on top, the order in which a calculator program expects its operands.
  for (Int32 i = 0; i < m_input_sz; ++i) stack.push_number(in[i]);
  Execute(0, m_funct.size(), stack);
  // The top of the stack is the last output, hence the count down. With two outputs and 5 7 9 on
  // the stack, the results are 7 and 9 and the 5 is ignored; with 9 alone they are 0 and 9. As out
  // is written after Execute returns, a failing program leaves it untouched here.
  for (Int32 j = m_output_sz - 1; j >= 0; --j) {
    if (stack.empty()) {
      out[j] = 0;
    } else {
      out[j] = stack.top().operand;
      stack.pop();
    }
  }
  ClipOutputs(out);
}

namespace {

bool IsTrue(const Instruction& entry) { return entry.instruct_id == PostScript::e_true; }
// Differs from IsTrue for numbers: a number is neither e_true nor e_false, so it passes this test
// and fails the other.
bool IsNotFalse(const Instruction& entry) { return entry.instruct_id != PostScript::e_false; }
bool IsIntNumber(const Instruction& entry) {
  // The round trip through ToInt fails for fractions, for values beyond 32 bits and for NaN: 3.0
  // passes, 3.5 and 3e9 do not.
  return entry.instruct_id == PostScript::e_number && double(ToInt(entry.operand)) == entry.operand;
}

}  // namespace

void PostScript::Execute(size_t start, size_t end, Stack& stack) const {
  if (end > m_funct.size()) end = m_funct.size();
  size_t i = start;
  auto need1 = [&stack]() {
    if (stack.empty()) EvalError("!exec_stack.empty()");
  };
  auto need2 = [&stack]() {
    if (stack.size() < 2) EvalError("exec_stack.size()>=2");
  };
  while (i < end) {
    const Instruction& ins = m_funct[i];
    size_t next = i + 1;
    switch (ins.instruct_id) {
      case e_abs:
        need1();
        stack.top().operand = std::fabs(stack.top().operand);
        break;
      case e_add:
      case e_sub:
      case e_mul:
      case e_div:
      case e_exp: {
        need2();
        // The right operand is on top, and the result overwrites the left one in place: "7 2 sub"
        // gives 5.
        const double b = stack.top().operand;
        stack.pop();
        double& a = stack.top().operand;
        switch (ins.instruct_id) {
          case e_add:
            a += b;
            break;
          case e_sub:
            a -= b;
            break;
          case e_mul:
            a *= b;
            break;
          case e_div:
            // Division by zero drops the divisor and leaves the dividend as the result.
            if (b != 0) a /= b;
            break;
          default:
            a = std::pow(a, b);
            break;
        }
        break;
      }
      case e_idiv:
      case e_mod: {
        need2();
        const Int32 b = ToInt(stack.top().operand);
        stack.pop();
        const Int32 a = ToInt(stack.top().operand);
        if (ins.instruct_id == e_idiv && b == 0) break;  // the dividend stays
        // A zero divisor of mod, and the one quotient that overflows, have
        // no result: they fail like the other operand errors.
        if (b == 0) EvalError("int(b) != 0");
        if (a == -2147483647 - 1 && b == -1) EvalError("!(int(a) == INT_MIN && int(b) == -1)");
        stack.top().operand = ins.instruct_id == e_idiv ? double(a / b) : double(a % b);
        break;
      }
      case e_neg:
        need1();
        stack.top().operand = -stack.top().operand;
        break;
      case e_ceiling:
        need1();
        stack.top().operand = std::ceil(stack.top().operand);
        break;
      case e_floor:
        need1();
        stack.top().operand = std::floor(stack.top().operand);
        break;
      case e_round: {
        need1();
        const double v = stack.top().operand;
        // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
        stack.top().operand = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
        break;
      }
      case e_truncate: {
        need1();
        const double v = stack.top().operand;
        stack.top().operand = v >= 0 ? std::floor(v) : std::ceil(v);
        break;
      }
      case e_cvi:
        need1();
        // Unlike truncate, this also holds the result within 32 bits.
        stack.top().operand = double(ToInt(stack.top().operand));
        break;
      case e_cvr:
      // Numbers are doubles already, so cvr has nothing to convert. A bracket record is passed
      // over: record 0 starts the program, and the first branch of an ifelse runs up to and
      // including the record of the second.
      case e_expression:
        break;
      case e_sqrt:
        need1();
        // A negative value stays as it is instead of turning into NaN; ln and log treat zero and
        // negative values the same way.
        if (stack.top().operand >= 0) stack.top().operand = std::sqrt(stack.top().operand);
        break;
      case e_sin:
        need1();
        // Angles in programs are in degrees, so 90 gives 1.
        stack.top().operand = std::sin(stack.top().operand * 0.017453292519943295);
        break;
      case e_cos:
        need1();
        stack.top().operand = std::cos(stack.top().operand * 0.017453292519943295);
        break;
      case e_atan: {
        need2();
        const double den = stack.top().operand;
        stack.pop();
        const double num = stack.top().operand;
        double angle = std::atan2(num, den) * 57.29577951308232;
        // Brings the angle into 0 up to but not including 360: -1 over 0 is -90 degrees and
        // becomes 270. The second test is for a tiny negative angle, where adding 360 rounds to
        // exactly 360 and has to become 0.
        if (angle < 0) angle += 360;
        if (angle >= 360) angle -= 360;
        stack.top().operand = angle;
        break;
      }
      case e_ln:
        need1();
        if (stack.top().operand > 0) stack.top().operand = std::log(stack.top().operand);
        break;
      case e_log:
        need1();
        if (stack.top().operand > 0) stack.top().operand = std::log10(stack.top().operand);
        break;
      case e_bitshift: {
        need2();
        const Int32 shift = ToInt(stack.top().operand);
        stack.pop();
        // Shifting is done unsigned, so a left shift may run into the sign bit and a right shift
        // brings in zeros: "1 3 bitshift" gives 8, "-1 -1 bitshift" gives 2147483647.
        const UInt32 v = static_cast<UInt32>(ToInt(stack.top().operand));
        // Shifting a 32-bit value by 32 or more places leaves nothing.
        if (shift >= 32 || shift <= -32) {
          stack.top().operand = 0;
        } else if (shift > 0) {
          stack.top().operand = double(static_cast<Int32>(v << shift));
        } else if (shift < 0) {
          stack.top().operand = double(v >> (-shift));
        }
        break;
      }
      case e_and:
      case e_or:
      case e_xor: {
        if (stack.size() < 2) EvalError("sz>=2", "kyv::PDF::Funct::PostScript::IsInt2Opr");
        const Instruction b = stack.top();
        stack.pop();
        Instruction& a = stack.top();
        // Two whole numbers combine bit by bit, so "6 3 and" gives 2. In other pairs each entry
        // counts as a truth value, true unless it is e_false.
        if (IsIntNumber(a) && IsIntNumber(b)) {
          const Int32 x = ToInt(a.operand);
          const Int32 y = ToInt(b.operand);
          const Int32 r = ins.instruct_id == e_and ? (x & y) : ins.instruct_id == e_or ? (x | y) : (x ^ y);
          a.operand = double(r);
        } else {
          const bool x = IsNotFalse(a);
          const bool y = IsNotFalse(b);
          const bool r = ins.instruct_id == e_and ? (x && y) : ins.instruct_id == e_or ? (x || y) : (x != y);
          a.instruct_id = r ? e_true : e_false;
        }
        break;
      }
      case e_not: {
        need1();
        Instruction& a = stack.top();
        if (a.instruct_id == e_number) {
          // The bitwise complement of a number: 52 becomes -53.
          a.operand = double(~ToInt(a.operand));
        } else {
          a.instruct_id = a.instruct_id == e_false ? e_true : e_false;
        }
        break;
      }
      case e_eq:
      case e_ne: {
        need2();
        const Instruction b = stack.top();
        stack.pop();
        Instruction& a = stack.top();
        // The kind of the top entry decides the comparison: by value if it is a number, otherwise
        // by whether both entries are true.
        const bool same = b.instruct_id == e_number ? a.operand == b.operand : IsTrue(a) == IsTrue(b);
        a.instruct_id = (ins.instruct_id == e_eq) == same ? e_true : e_false;
        break;
      }
      case e_ge:
      case e_gt:
      case e_le:
      case e_lt: {
        need2();
        const double b = stack.top().operand;
        stack.pop();
        Instruction& a = stack.top();
        bool r = false;
        switch (ins.instruct_id) {
          case e_ge:
            r = a.operand >= b;
            break;
          case e_gt:
            r = a.operand > b;
            break;
          case e_le:
            r = a.operand <= b;
            break;
          default:
            r = a.operand < b;
            break;
        }
        a.instruct_id = r ? e_true : e_false;
        break;
      }
      case e_pop:
        // Popping an empty stack is let through, unlike the other operators that need an entry.
        if (!stack.empty()) stack.pop();
        break;
      case e_exch: {
        if (stack.size() < 2) EvalError("stack_sz>=2");
        std::swap(stack.at_from_top(0), stack.at_from_top(1));
        break;
      }
      case e_dup: {
        need1();
        const Instruction copy = stack.top();
        stack.push(copy);
        break;
      }
      case e_copy: {
        need1();
        const Int32 n = ToInt(stack.top().operand);
        stack.pop();
        const size_t size = stack.size();
        // The count has been popped already, so at most 100 entries remain after the copy.
        if (n < 0 || size_t(n) > size || size_t(n) + size >= 101) {
          EvalError("i1<=stack_sz && i1+stack_sz<101");
        }
        for (Int32 k = 0; k < n; ++k) {
          // The offset stays the same because each push moves the next source entry to that
          // distance: with a b c on the stack, "2 copy" pushes b, then c.
          const Instruction copy = stack.at_from_top(size_t(n) - 1);
          stack.push(copy);
        }
        break;
      }
      case e_index: {
        need1();
        const Int32 n = ToInt(stack.top().operand);
        stack.pop();
        // Positions are counted after the index itself is popped, so "0 index" repeats the top
        // entry.
        if (n < 0 || size_t(n) >= stack.size()) EvalError("i1<stack_sz");
        const Instruction copy = stack.at_from_top(size_t(n));
        stack.push(copy);
        break;
      }
      case e_roll: {
        need2();
        const Int32 j = ToInt(stack.top().operand);
        stack.pop();
        const Int32 n = ToInt(stack.top().operand);
        stack.pop();
        if (n < 0 || size_t(n) > stack.size()) EvalError("i1>=0 && i1<=stack_sz");
        if (n >= 1) {
          // Turns any j into 0 to n-1 steps upward. With a b c, "3 1 roll" gives c a b; "3 -1
          // roll" becomes two steps and gives b c a. A negative multiple of n yields n here and is
          // set to 0 below. The 64-bit negation keeps the smallest Int32 from overflowing.
          Int64 k = j >= 0 ? Int64(j) % n : Int64(n) - (Int64(-Int64(j)) % n);
          if (k == n) k = 0;
          // k times: the top entry moves to the bottom of the top n.
          for (Int64 r = 0; r < k; ++r) {
            const Instruction moved = stack.top();
            for (Int32 q = 0; q + 1 < n; ++q) stack.at_from_top(size_t(q)) = stack.at_from_top(size_t(q) + 1);
            stack.at_from_top(size_t(n) - 1) = moved;
          }
        }
        break;
      }
      case e_true:
      case e_false:
      case e_number:
        stack.push(ins);
        break;
      case e_if: {
        need1();
        const bool cond = IsNotFalse(stack.top());
        stack.pop();
        // A true condition falls through into the body, which directly follows this record, and so
        // needs no recursion.
        if (!cond) next = size_t(ins.operand);
        break;
      }
      case e_ifelse: {
        need1();
        // Stricter than the test of if: a number as the condition selects the second procedure.
        const bool cond = IsTrue(stack.top());
        stack.pop();
        const size_t else_start = size_t(ins.operand);
        if (cond) {
          // The first procedure needs a call of its own, because the code after it is the second
          // procedure and must be skipped. The range ends after the second's bracket record, so an
          // if that closes the first body can still jump to that record.
          Execute(i + 1, else_start + 1, stack);
          if (else_start >= m_funct.size() || m_funct[else_start].instruct_id != e_expression) {
            EvalError("m_funct[i].instruct_id==e_expression");
          }
          // Continues after the last instruction of the second procedure. With records 4 and 6 as
          // the brackets and 8 as the last instruction, the true case goes on at 9 and the false
          // case at 7.
          next = size_t(m_funct[else_start].operand) + 1;
        } else {
          next = else_start + 1;
        }
        break;
      }
      default:
        break;
    }
    // Jumps only go forward; a target at or before this instruction would be
    // a corrupt program.
    i = next > i ? next : i + 1;
  }
}

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv
