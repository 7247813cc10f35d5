#pragma once
#include <memory>

#include "PDF/Function/EvalCache.h"
#include "PDF/Function/FunctionImpl.h"

namespace kyv {
namespace PDF {
namespace Funct {

// FunctionType 4: a PostScript calculator program, compiled once into a flat
// list whose if and ifelse carry their jump targets.
class PostScript : public FunctionImpl {
public:
  enum InstructId : UInt8 {
    e_abs, e_add, e_and, e_atan, e_bitshift, e_ceiling, e_copy, e_cos, e_cvi, e_cvr,
    e_div, e_dup, e_eq, e_exch, e_exp, e_false, e_floor, e_ge, e_gt, e_idiv,
    e_if, e_ifelse, e_index, e_le, e_ln, e_log, e_lt, e_mod, e_mul, e_ne,
    e_neg, e_not, e_or, e_pop, e_roll, e_round, e_sin, e_sqrt, e_sub, e_true,
    e_truncate, e_xor, e_expression, e_number, e_null,
  };

  // One instruction, and one operand-stack entry: a literal is pushed by
  // copying its record.
  // Plain data, so that the interpreter's inline stack costs nothing to
  // set up on every evaluation.
  struct Instruction {
    UInt8 instruct_id;
    double operand;
  };

  // Programs longer than this, or procedures nested deeper, are refused:
  // they come from files and bound both memory and the interpreter's
  // recursion.
  static constexpr size_t kMaxInstructions = 1u << 16;
  static constexpr size_t kMaxNesting = 64;

  explicit PostScript(SDF::Obj* obj);
  ~PostScript() override;
  int GetType() const override { return kPostScript; }
  void Eval(const double* in, double* out) const override;
  size_t HeldBytes() const override { return FunctionImpl::HeldBytes() + m_funct.size() * sizeof(Instruction); }

  const std::vector<Instruction>& GetProgram() const noexcept { return m_funct; }
  bool HasCache() const noexcept { return m_cache != nullptr; }

  class Stack;

private:
  void Run(const double* in, double* out) const;
  void Execute(size_t start, size_t end, Stack& stack) const;

  std::vector<Instruction> m_funct;
  std::unique_ptr<EvalCache> m_cache;
};

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv
