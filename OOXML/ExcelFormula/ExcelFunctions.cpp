#include "OOXML/ExcelFormula/ExcelFunctions.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "Common/StringRef.h"
#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

const char* const kSource = "OOXML/ExcelFormula/ExcelFunctions";

const FunctionRegistry& Registry() {
  static const FunctionRegistry registry = [] {
    FunctionRegistry r;
    RegisterMathFunctions(r);
    RegisterStatFunctions(r);
    RegisterTextFunctions(r);
    RegisterDateFunctions(r);
    RegisterLookupFunctions(r);
    RegisterLogicalFunctions(r);
    RegisterCriteriaFunctions(r);
    RegisterFinanceFunctions(r);
    RegisterDistributionFunctions(r);
    RegisterComplexFunctions(r);
    RegisterArrayFunctions(r);
    return r;
  }();
  return registry;
}

const std::set<std::string_view>& RecognisedNames() {
  static const std::set<std::string_view> names = {
"abs", "accrint", "accrintm", "acos", "acosh", "acot", "acoth", "aggregate", "address", 
"amordegrc", "amorlinc", "and", "arabic", "areas", "asc", "asin", "asinh", "atan", "atan2", 
"atanh", "avedev", "average", "averagea", "averageif", "averageifs", "bahttext", "base", 
"besseli", "besselj", "besselk", "bessely", "betadist", "beta.dist", "betainv", "beta.inv", 
"bin2dec", "bin2hex", "bin2oct", "binomdist", "binom.dist", "binom.dist.range", "binom.inv", 
"bitand", "bitlshift", "bitor", "bitrshift", "bitxor", "call", "ceiling", "ceiling.math", 
"ceiling.precise", "cell", "char", "chidist", "chiinv", "chitest", "chisq.dist", 
"chisq.dist.rt", "chisq.inv", "chisq.inv.rt", "chisq.test", "choose", "clean", "code", 
"column", "columns", "combin", "combina", "complex", "concat", "concatenate", "confidence", 
"confidence.norm", "confidence.t", "convert", "correl", "cos", "cosh", "cot", "coth", "count", 
"counta", "countblank", "countif", "countifs", "coupdaybs", "coupdays", "coupdaysnc", 
"coupncd", "coupnum", "couppcd", "covar", "covariance.p", "covariance.s", "critbinom", "csc", 
"csch", "cubekpimember", "cubemember", "cubememberproperty", "cuberankedmember", "cubeset", 
"cubesetcount", "cubevalue", "cumipmt", "cumprinc", "date", "datedif", "datevalue", 
"daverage", "day", "days", "days360", "db", "dbcs", "dcount", "dcounta", "ddb", "dec2bin", 
"dec2hex", "dec2oct", "decimal", "degrees", "delta", "devsq", "dget", "disc", "dmax", "dmin", 
"dollar", "dollarde", "dollarfr", "dproduct", "dstdev", "dstdevp", "dsum", "duration", "dvar", 
"dvarp", "edate", "effect", "encodeurl", "eomonth", "erf", "erf.precise", "erfc", 
"erfc.precise", "error.type", "euroconvert", "even", "exact", "exp", "expon.dist", 
"expondist", "fact", "factdouble", "false", "f.dist", "fdist", "f.dist.rt", "filterxml", 
"f.inv", "f.inv.rt", "finv", "fisher", "fisherinv", "fixed", "floor", "floor.math", 
"floor.precise", "forecast", "forecast.ets", "forecast.ets.confint", 
"forecast.ets.seasonality", "forecast.ets.stat", "forecast.linear", "formulatext", 
"frequency", "f.test", "ftest", "fv", "fvschedule", "gamma", "gamma.dist", "gammadist", 
"gamma.inv", "gammainv", "gammaln", "gammaln.precise", "gauss", "gcd", "geomean", "gestep", 
"getpivotdata", "growth", "harmean", "hex2bin", "hex2dec", "hex2oct", "hlookup", "hour", 
"hyperlink", "hypgeom.dist", "hypgeomdist", "if", "iferror", "ifna", "ifs", "imabs", 
"imaginary", "imargument", "imconjugate", "imcos", "imcosh", "imcot", "imcsc", "imcsch", 
"imdiv", "imexp", "imln", "imlog10", "imlog2", "impower", "improduct", "imreal", "imsec", 
"imsech", "imsin", "imsinh", "imsqrt", "imsub", "imsum", "imtan", "index", "indirect", "info", 
"int", "intercept", "intrate", "ipmt", "irr", "isblank", "iserr", "iserror", "iseven", 
"isformula", "islogical", "isna", "isnontext", "isnumber", "isodd", "isref", "istext", 
"iso.ceiling", "isoweeknum", "ispmt", "jis", "kurt", "large", "lcm", "left", "linest", "ln", 
"log", "log10", "logest", "loginv", "lognorm.dist", "lognormdist", "lognorm.inv", "lookup", 
"lower", "match", "max", "maxa", "maxifs", "mdeterm", "mduration", "median", "mid", "min", 
"minifs", "mina", "minute", "minverse", "mirr", "mmult", "mod", "mode", "mode.mult", 
"mode.sngl", "month", "mround", "multinomial", "munit", "n", "na", "negbinom.dist", 
"negbinomdist", "networkdays", "networkdays.intl", "nominal", "norm.dist", "normdist", 
"norminv", "norm.inv", "norm.s.dist", "normsdist", "norm.s.inv", "normsinv", "not", "now", 
"nper", "npv", "numbervalue", "oct2bin", "oct2dec", "oct2hex", "odd", "oddfprice", 
"oddfyield", "oddlprice", "oddlyield", "offset", "or", "pduration", "pearson", 
"percentile.exc", "percentile.inc", "percentile", "percentrank.exc", "percentrank.inc", 
"percentrank", "permut", "permutationa", "phi", "phonetic", "pi", "pmt", "poisson.dist", 
"poisson", "power", "ppmt", "price", "pricedisc", "pricemat", "prob", "product", "proper", 
"pv", "quartile", "quartile.exc", "quartile.inc", "quotient", "right", "radians", "rand", 
"randbetween", "rank.avg", "rank.eq", "rank", "rate", "received", "register.id", "rept", 
"roman", "round", "rounddown", "roundup", "row", "rows", "rri", "rsq", "rtd", "sec", "sech", 
"second", "seriessum", "sheet", "sheets", "sign", "sin", "sinh", "skew", "skew.p", "sln", 
"slope", "small", "sql.request", "sqrt", "sqrtpi", "standardize", "stdev", "stdev.p", 
"stdev.s", "stdeva", "stdevp", "stdevpa", "steyx", "substitute", "subtotal", "sum", "sumif", 
"sumifs", "sumproduct", "sumsq", "sumx2my2", "sumx2py2", "sumxmy2", "switch", "syd", "t", 
"tan", "tanh", "tbilleq", "tbillprice", "tbillyield", "t.dist", "t.dist.2t", "t.dist.rt", 
"tdist", "text", "textjoin", "time", "timevalue", "t.inv", "t.inv.2t", "tinv", "today", 
"transpose", "trend", "trim", "trimmean", "true", "trunc", "t.test", "ttest", "type", 
"unichar", "unicode", "upper", "value", "var", "var.p", "var.s", "vara", "varp", "varpa", 
"vdb", "vlookup", "webservice", "weekday", "weeknum", "weibull", "weibull.dist", "workday", 
"workday.intl", "xirr", "xnpv", "xor", "year", "yearfrac", "yield", "yielddisc", "yieldmat", 
"z.test", "ztest"
  };
  return names;
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

ExcelFunction::~ExcelFunction() = default;

bool ExcelFunction::CheckName(std::string_view name) const {
  std::string n(name);
  if (n.size() >= 6 && AsciiLower(n.substr(0, 6)) == "_xlfn.") n.erase(0, 6);
  std::string mine = GetName();
  return n.size() == mine.size() && StringRef(n).EqualsNoCase(StringRef(mine));
}

std::unique_ptr<ExcelFunction> CreateFunction(const std::string& name) {
  std::string n = AsciiLower(name);
  bool prefixed = false;
  if (n.compare(0, 6, "_xlfn.") == 0) {
    n.erase(0, 6);
    prefixed = true;
  }
  const auto& reg = Registry();
  auto it = reg.find(n);
  if (it != reg.end()) return it->second();
  if (!prefixed && RecognisedNames().count(n)) {
    std::string msg = "The '" + n + "' function is not currently supported";
    throw OOXMLException(msg.c_str(), 1358, kSource, "kyv::OOXML::Excel::CreateFunction",
                         "(false)");
  }
  return nullptr;
}

bool IsRecognisedFunctionName(const std::string& lower_name) {
  return RecognisedNames().count(lower_name) > 0 || Registry().count(lower_name) > 0;
}

std::vector<std::string> ImplementedFunctionNames() {
  std::vector<std::string> out;
  for (const auto& kv : Registry()) out.push_back(kv.first);
  return out;
}

std::vector<FormulaResult>& ExcelFunction::GetArguments(std::vector<FormulaResult>& args,
                                                        size_t& index, const TokenList& tokens,
                                                        FormulaSolverImpl& caller) {
  if (!(index < tokens.size() && tokens[index]->GetType() == Token::Function &&
        CheckName(tokens[index]->GetStringValue())))
    throw OOXMLException(
        "tokens[i]->GetType() == Token::Function && CheckName(tokens[i]->GetStringValue())", 120,
        kSource, "kyv::OOXML::Excel::ExcelFunction::GetArguments",
        "tokens[i]->GetType() == Token::Function && CheckName(tokens[i]->GetStringValue())");
  const size_t base = caller.m_operands.size();
  const size_t ops = caller.m_operators.size();
  size_t k = 1;
  size_t expected = base + 1;
  ++index;
  for (; index < tokens.size(); ++index) {
    const Token& t = *tokens[index];
    if (t.GetType() == Token::Function && t.GetSubType() == Token::Stop) break;
    if (t.GetType() == Token::Argument && t.GetSubType() == Token::Nothing) {
      // A percent sign after the argument's one operand is still to apply.
      while (caller.m_operators.size() > ops &&
             (caller.m_operands.size() != expected || caller.m_operators.back() == "%")) {
        FormulaResult r = caller.ApplyOperator();
        caller.m_operands.push_back(std::move(r));
      }
      if (index + 1 < tokens.size() && tokens[index + 1]->GetType() == Token::Argument)
        caller.m_operands.emplace_back(ExcelError::Empty);
      // An empty first argument leaves nothing to count.
      if (caller.m_operands.size() >= expected) {
        ++k;
        ++expected;
      }
      continue;
    }
    caller.SolveToken(index, tokens);
  }
  if (index >= tokens.size()) index = tokens.size() - 1;
  while (caller.m_operators.size() > ops && caller.m_operands.size() > base) {
    FormulaResult r = caller.ApplyOperator();
    caller.m_operands.push_back(std::move(r));
  }
  for (size_t i = base; i < caller.m_operands.size(); ++i)
    args.push_back(std::move(caller.m_operands[i]));
  caller.m_operands.resize(std::min(base, caller.m_operands.size()));
  while (caller.m_operators.size() > ops) caller.m_operators.pop_back();
  if (!caller.m_operators.empty()) {
    if (caller.m_operators.back() != "f")
      throw OOXMLException("caller.m_operators.back() == \"f\"", 171, kSource,
                           "kyv::OOXML::Excel::ExcelFunction::GetArguments",
                           "caller.m_operators.back() == \"f\"");
    caller.m_operators.pop_back();
  }
  return args;
}

// ---------------------------------------------------------------------------

std::optional<double> ToNumber(const FormulaResult& r, FormulaSolverImpl& caller) {
  return FormulaResultDoubleVisitor{&caller}.Convert(r);
}

std::optional<std::string> ToText(const FormulaResult& r, FormulaSolverImpl& caller) {
  return FormulaResultStringVisitor{&caller, true}.Convert(r);
}

std::optional<bool> ToBool(const FormulaResult& r, FormulaSolverImpl& caller) {
  return FormulaResultBoolVisitor{&caller}.Convert(r);
}

void ThrowIfErrorArgument(const FormulaResult& r, FormulaSolverImpl& caller) {
  const FormulaResult v = r.IsRange() ? ResolveRange(r, &caller) : r;
  if (v.Kind() != 4) return;
  const ExcelError e = std::get<4>(v.m_value);
  if (IsErrorCode(e) && e != ExcelError::Generic) throw ArgumentError(e);
}

double NumberArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(i < args.size());
  auto d = ToNumber(args[i], caller);
  if (!d) ThrowIfErrorArgument(args[i], caller);
  KYV_ARG_CHECK(d.has_value());
  return *d;
}

std::string TextArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(i < args.size());
  auto s = ToText(args[i], caller);
  if (!s) ThrowIfErrorArgument(args[i], caller);
  KYV_ARG_CHECK(s.has_value());
  return *s;
}

bool FlagArg(const Args& args, size_t i, bool fallback, FormulaSolverImpl& caller) {
  if (i >= args.size() || args[i].IsEmpty()) return fallback;
  FormulaResult v = args[i].IsRange() ? ResolveRange(args[i], &caller) : args[i];
  if (v.IsContainer()) {
    auto first = std::get<5>(v.m_value).FirstValue();
    v = first ? FormulaResult(*first) : FormulaResult(ExcelError::Value);
  }
  if (v.IsError()) ThrowIfErrorArgument(v, caller);
  if (v.IsEmpty()) return false;
  if (v.IsString()) {
    const std::string& t = std::get<0>(v.m_value);
    if (TextEqualsNoCase(t, "true")) return true;
    if (TextEqualsNoCase(t, "false")) return false;
    throw ArgumentError(ExcelError::Value);
  }
  auto b = ToBool(v, caller);
  KYV_ARG_CHECK(b.has_value());
  return *b;
}

bool IsMultiValued(const FormulaResult& r) { return r.IsContainer() || r.IsRange(); }

void ForEachValue(const FormulaResult& r0, FormulaSolverImpl& caller,
                  const std::function<bool(const CellValue&, bool)>& f) {
  FormulaResult r = r0;
  bool from_range = r.IsRange();
  if (r.IsRange()) r = caller.SolveRange(std::get<6>(r.m_value).m_text, false);
  if (r.IsContainer()) {
    std::get<5>(r.m_value).ForEach(
        [&](const SingleReference&, const CellValue& v) { return f(v, true); });
    return;
  }
  if (r.IsName()) {
    f(CellValue(std::get<7>(r.m_value).text), from_range);
    return;
  }
  f(FormulaResultToCellValue(r), from_range);
}

NumberList CollectNumbers(const Args& args, FormulaSolverImpl& caller, bool skip_errors) {
  NumberList out;
  std::vector<FormulaResult> flat;
  for (const auto& a : args) {
    if (IsMultiValued(a)) {
      // Cells convert in place; blank cells take no part, so an average is
      // over the values present.
      bool failed = false;
      ForEachValue(a, caller, [&](const CellValue& v, bool) {
        switch (v.Kind()) {
          case 1: out.values.push_back(std::get<1>(v.m_value)); break;
          case 2: out.values.push_back(std::get<2>(v.m_value).m_serial); break;
          case 3: out.values.push_back(std::get<3>(v.m_value) ? 1.0 : 0.0); break;
          case 0:
            if (auto d = TextToNumber(std::get<0>(v.m_value))) out.values.push_back(*d);
            break;
          default:
            if (IsErrorCode(std::get<4>(v.m_value)) && !skip_errors) {
              out.error = std::get<4>(v.m_value);
              failed = true;
              return false;
            }
            break;
        }
        return true;
      });
      if (failed) {
        out.values.clear();
        return out;
      }
      continue;
    }
    auto list = FormulaResultsVisitor{&caller}.Convert(a);
    if (!list) {
      // An error written in the call is the aggregate's, as in a spreadsheet;
      // a value the engine could not compute is left out.
      if (a.IsError() && std::get<4>(a.m_value) != ExcelError::Generic && !skip_errors) {
        out.values.clear();
        out.error = std::get<4>(a.m_value);
        return out;
      }
      out.dropped = true;
      continue;
    }
    for (auto& v : *list) flat.push_back(std::move(v));
  }
  for (const auto& v : flat) {
    if (v.IsError()) {
      if (skip_errors) continue;
      out.values.clear();
      out.error = std::get<4>(v.m_value);
      return out;
    }
    if (v.Kind() == 4) continue;  // hidden cells
    auto d = FormulaResultDoubleVisitor{&caller}.Convert(v);
    if (d) out.values.push_back(*d);
  }
  return out;
}

double DateSystemOffset(FormulaSolverImpl& caller) {
  return caller.m_names && caller.m_names->IsDate1904() ? 1462.0 : 0.0;
}

Int64 DaysFromCivil(Int64 y, Int64 m, Int64 d) {
  y -= m <= 2;
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const Int64 yoe = y - era * 400;
  const Int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const Int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // 25569: 1899-12-30 to 1970-01-01
}

void CivilFromDays(Int64 days, Int64& y, Int64& m, Int64& d) {
  Int64 z = days - 25569 + 719468;
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const Int64 doe = z - era * 146097;
  const Int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const Int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Int64 mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::optional<RangeReference> RangeArg(const FormulaResult& r, FormulaSolverImpl& caller) {
  if (r.IsRange()) return caller.SolveRange2(std::get<6>(r.m_value).m_text);
  if (r.IsName()) return caller.SolveRange2(std::get<7>(r.m_value).text);
  return std::nullopt;
}

std::optional<Grid> GridOf(const FormulaResult& a, FormulaSolverImpl& caller, bool clip) {
  Grid g;
  g.exclude_hidden = caller.m_exclude_hidden;
  if (a.IsRange() || a.IsName()) {
    auto r = RangeArg(a, caller);
    if (!r || !r->m_first) return std::nullopt;
    g.provider = r->m_provider ? r->m_provider : caller.m_data;
    g.first = *r->m_first;
    g.last = r->m_last ? *r->m_last : g.first;
    g.sheet = r->m_sheet;
    if (clip && g.provider) {
      SingleReference ext = g.provider->GetUsedExtent();
      g.last.row = std::max(g.first.row, std::min(g.last.row, ext.row));
      g.last.column = std::max(g.first.column, std::min(g.last.column, ext.column));
    }
    g.rows = g.last.row - g.first.row + 1;
    g.cols = g.last.column - g.first.column + 1;
    return g;
  }
  if (a.IsContainer()) {
    const auto& c = std::get<5>(a.m_value);
    auto vals = c.Values();
    if (vals.empty()) return std::nullopt;
    SingleReference f = c.m_first, l = c.m_last;
    if (!f.IsValid()) return std::nullopt;
    for (auto& p : vals)
      if (p.first.IsValid())
        g.values[{p.first.row - f.row, p.first.column - f.column}] = p.second;
    g.rows = l.row - f.row + 1;
    g.cols = l.column - f.column + 1;
    g.first = f;
    g.last = l;
    return g;
  }
  g.rows = g.cols = 1;
  g.values[{0, 0}] = FormulaResultToCellValue(a);
  return g;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
