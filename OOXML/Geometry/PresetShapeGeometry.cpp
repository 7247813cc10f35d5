#include "OOXML/Geometry/PresetShapeGeometry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Common/StringRef.h"
#include "OOXML/Base/OOXMLOperations.h"

namespace kyv {
namespace OOXML {
namespace {

// Deeper forward references read 0; the built-in data nests a few levels.
constexpr UInt32 kMaxNesting = 64;
// EMU per 1/20 point.
constexpr double kEmuPerTwip = 635.0;

// Room for one more element: lists start at a list-specific capacity and
// then double.
template <typename T>
void MakeRoomForOne(FlexVector<T>& list, UInt32 first_capacity) {
  const UInt32 need = list.Size() + 1;
  if (need <= list.Capacity()) return;
  const UInt32 cap = list.Capacity();
  list.Reserve(cap == 0 ? std::max(need, first_capacity) : std::max(need, cap * 2));
}

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// A DrawingML number: the whole token converts to a double.
bool ParseNumber(std::string_view token, double* value) {
  if (token.empty() || token.size() >= 512) return false;
  return StringRef(token.data(), static_cast<UInt32>(token.size())).ToDouble(value);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The next blank-separated word of text from *pos, empty at the end.
std::string_view NextWord(std::string_view text, size_t* pos) {
  size_t i = *pos;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const size_t start = i;
  while (i < text.size() && !IsBlank(text[i])) ++i;
  *pos = i;
  return text.substr(start, i - start);
}

struct BuiltIn {
  enum class Kind { kWidth, kHeight, kZero, kFormula } kind;
  const std::string* formula;
};

// The built-in names with what their formulas stand for, looked up by hash.
const std::unordered_map<std::string_view, BuiltIn>& BuiltIns() {
  static const std::unordered_map<std::string_view, BuiltIn> table = [] {
    std::unordered_map<std::string_view, BuiltIn> out;
    for (const auto& [name, formula] : BuiltInGuideFormulas()) {
      BuiltIn::Kind kind = BuiltIn::Kind::kFormula;
      if (formula == "w") kind = BuiltIn::Kind::kWidth;
      if (formula == "h") kind = BuiltIn::Kind::kHeight;
      if (formula == "0") kind = BuiltIn::Kind::kZero;
      out.emplace(name, BuiltIn{kind, &formula});
    }
    return out;
  }();
  return table;
}

}  // namespace

// First entries of each name in the two lists while Evaluate runs, so that a
// record with many guides resolves names without scanning.
struct PresetShapeGeometry::NameIndex {
  struct Slot {
    UInt32 entry;              // first list entry of the name
    double* cached = nullptr;  // its value in the cache once entered there
  };
  std::unordered_map<std::string_view, Slot> adjust;
  std::unordered_map<std::string_view, Slot> guides;
  // Built-in names depend on the size alone, which Evaluate fixes.
  std::unordered_map<std::string_view, double> builtins;
};

Path::Path(const Path& other)
    : m_points(other.m_points), m_height(other.m_height), m_width(other.m_width) {
  m_commands.Reserve(other.m_commands.Size());
  for (const auto& command : other.m_commands) {
    m_commands.PushBack(command ? command->Clone() : nullptr);
  }
}

Path& Path::operator=(const Path& other) {
  if (this != &other) {
    Path copy(other);
    *this = std::move(copy);
  }
  return *this;
}

PresetShapeGeometry::PresetShapeGeometry(std::string name) : m_name(std::move(name)) {}

PresetShapeGeometry::PresetShapeGeometry(const PresetShapeGeometry& other)
    : m_width(other.m_width),
      m_height(other.m_height),
      m_paths(other.m_paths),
      m_textRect{other.m_textRect[0], other.m_textRect[1], other.m_textRect[2], other.m_textRect[3]},
      m_textRectValues{other.m_textRectValues[0], other.m_textRectValues[1],
                       other.m_textRectValues[2], other.m_textRectValues[3]},
      m_name(other.m_name),
      m_adjustValues(other.m_adjustValues),
      m_guides(other.m_guides),
      m_adjustValueResults(other.m_adjustValueResults),
      m_guideResults(other.m_guideResults) {}

PresetShapeGeometry& PresetShapeGeometry::operator=(const PresetShapeGeometry& other) {
  if (this == &other) return *this;
  PresetShapeGeometry copy(other);
  m_width = copy.m_width;
  m_height = copy.m_height;
  m_paths = std::move(copy.m_paths);
  for (int i = 0; i < 4; ++i) {
    m_textRect[i] = std::move(copy.m_textRect[i]);
    m_textRectValues[i] = copy.m_textRectValues[i];
  }
  m_name = std::move(copy.m_name);
  m_adjustValues = std::move(copy.m_adjustValues);
  m_guides = std::move(copy.m_guides);
  m_adjustValueResults = std::move(copy.m_adjustValueResults);
  m_guideResults = std::move(copy.m_guideResults);
  m_nameToken = XML::NameRef();
  return *this;
}

PresetShapeGeometry::~PresetShapeGeometry() = default;

GuideEntry& PresetShapeGeometry::AppendFormula(GuideList& list, const char* name,
                                               const char* formula) {
  MakeRoomForOne(list, 3);
  return list.EmplaceBack(name, formula);
}

Path& PresetShapeGeometry::AppendPath() {
  MakeRoomForOne(m_paths, 2);
  return m_paths.EmplaceBack();
}

std::shared_ptr<OOXMLDrawingCommand>& PresetShapeGeometry::AppendCommand(
    Path& path, std::unique_ptr<OOXMLDrawingCommand> command) {
  MakeRoomForOne(path.m_commands, 16);
  // The shared pointer's count block may fail to allocate; the unique
  // pointer still owns the command then and destroys it.
  std::shared_ptr<OOXMLDrawingCommand> shared(std::move(command));
  return path.m_commands.PushBack(std::move(shared));
}

Point2D& PresetShapeGeometry::AppendPoint(Path& path, const Point2D& point) {
  MakeRoomForOne(path.m_points, 2);
  return path.m_points.PushBack(point);
}

const GuideEntry* PresetShapeGeometry::FindNamedFormula(const GuideList& list,
                                                        std::string_view name) {
  for (const GuideEntry& entry : list) {
    if (entry.first == name) return &entry;
  }
  return nullptr;
}

const GuideEntry* PresetShapeGeometry::FindEntry(bool adjust, std::string_view name) const {
  const GuideList& list = adjust ? m_adjustValues : m_guides;
  if (!m_index) return FindNamedFormula(list, name);
  const auto& map = adjust ? m_index->adjust : m_index->guides;
  const auto it = map.find(name);
  return it == map.end() ? nullptr : &list.Data()[it->second.entry];
}

// The cache slot of name, entered at 0 when absent; *entered tells whether it
// was absent.
static double* CacheSlot(std::map<std::string, double, std::less<>>& cache, std::string_view name,
                         bool* entered) {
  auto it = cache.find(name);
  *entered = it == cache.end();
  if (*entered) it = cache.emplace(std::string(name), 0.0).first;
  return &it->second;
}

double PresetShapeGeometry::ResolveListEntry(const GuideEntry& entry,
                                             std::map<std::string, double, std::less<>>& cache) {
  // Map nodes never move, so a slot's address stays valid while Evaluate
  // runs.
  NameIndex::Slot* slot = nullptr;
  if (m_index) {
    auto& map = &cache == &m_adjustValueResults ? m_index->adjust : m_index->guides;
    const auto it = map.find(entry.first);
    if (it != map.end()) slot = &it->second;
    if (slot != nullptr && slot->cached != nullptr) return *slot->cached;
  }
  bool entered = false;
  // Entered at 0 first, so that a reference back to this name reads 0.
  double* cached = CacheSlot(cache, entry.first, &entered);
  if (slot != nullptr) slot->cached = cached;
  if (!entered) return *cached;
  const double value = EvaluateFormula(entry.second);
  *cached = value;
  return value;
}

double PresetShapeGeometry::ResolveName(std::string_view name, bool* found) {
  *found = true;
  const auto& builtins = BuiltIns();
  const auto builtin = builtins.find(name);
  if (builtin != builtins.end()) {
    switch (builtin->second.kind) {
      case BuiltIn::Kind::kWidth: return m_width;
      case BuiltIn::Kind::kHeight: return m_height;
      case BuiltIn::Kind::kZero: return 0;
      case BuiltIn::Kind::kFormula: break;
    }
    if (m_index) {
      const auto memo = m_index->builtins.find(name);
      if (memo != m_index->builtins.end()) return memo->second;
      const double value = EvaluateFormula(*builtin->second.formula);
      m_index->builtins.emplace(builtin->first, value);
      return value;
    }
    return EvaluateFormula(*builtin->second.formula);
  }
  if (const GuideEntry* entry = FindEntry(true, name)) {
    return m_depth >= kMaxNesting ? 0.0 : ResolveListEntry(*entry, m_adjustValueResults);
  }
  if (const GuideEntry* entry = FindEntry(false, name)) {
    return m_depth >= kMaxNesting ? 0.0 : ResolveListEntry(*entry, m_guideResults);
  }
  *found = false;
  return 0;
}

double PresetShapeGeometry::EvaluateFormula(std::string_view text) {
  double number = 0;
  if (ParseNumber(text, &number)) return Finite(number);
  if (m_depth >= kMaxNesting) return 0;

  struct DepthGuard {
    UInt32& depth;
    explicit DepthGuard(UInt32& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(m_depth);

  size_t pos = 0;
  const std::string_view keyword = NextWord(text, &pos);
  const OOXMLOperations& op = DrawingMLOperation(keyword);
  bool found = false;
  if (op.GetName() == "invalid") return Finite(ResolveName(keyword, &found));

  OperationArguments args;
  const UInt32 needed = op.MinParameters();
  for (;;) {
    const std::string_view word = NextWord(text, &pos);
    if (word.empty() || args.size() > needed) break;
    double value = 0;
    if (ParseNumber(word, &value)) {
      args.PushBack(Finite(value));
      continue;
    }
    value = ResolveName(word, &found);
    // A word that names nothing adds no argument.
    if (found) args.PushBack(Finite(value));
  }
  if (args.size() < needed) return 0;
  return Finite(op.GetValue(args));
}

void PresetShapeGeometry::DistributePoints(Path& path) {
  const double path_width = path.m_width.value_or(0);
  const double path_height = path.m_height.value_or(0);
  const bool has_both = path.m_width.has_value() && path.m_height.has_value();
  const UInt32 count = path.m_points.Size();
  UInt32 a = 0;
  for (auto& command : path.m_commands) {
    if (!command) continue;
    const UInt32 wanted = command->MinParameters() / 2;
    const bool arc = dynamic_cast<ArcAngleTo*>(command.get()) != nullptr;
    while (command->m_arguments.Size() < wanted && a < count) {
      const Point2D& p = path.m_points.Data()[a];
      if (arc) {
        // A lone last pair is the radius and start angle; the sweep and
        // the other radius it lacks read 0.
        if (a + 1 >= count) {
          double v = p.m_xValue;
          if (has_both && path_height != 0 && path_width != 0) v = v / path_height * m_height;
          command->m_arguments.PushBack({Finite(v / kEmuPerTwip), p.m_yValue});
          command->m_arguments.PushBack({0.0, 0.0});
          a += 1;
          break;
        }
        const Point2D& q = path.m_points.Data()[a + 1];
        double v = p.m_xValue;
        double h = q.m_yValue;
        if (has_both && path_height != 0 && path_width != 0) {
          v = v / path_height * m_height;
          h = h / path_width * m_width;
        }
        command->m_arguments.PushBack({Finite(v / kEmuPerTwip), p.m_yValue});
        command->m_arguments.PushBack({q.m_xValue, Finite(h / kEmuPerTwip)});
        a += 2;
      } else {
        double x = p.m_xValue;
        double y = p.m_yValue;
        if (path.m_width && path_width != 0) x = x / path_width * m_width;
        if (path.m_height && path_height != 0) y = y / path_height * m_height;
        command->m_arguments.PushBack({Finite(x / kEmuPerTwip), Finite(y / kEmuPerTwip)});
        a += 1;
      }
    }
    while (command->m_arguments.Size() < wanted) command->m_arguments.PushBack({1.0, 1.0});
  }
}

void PresetShapeGeometry::Evaluate(double width, double height,
                                   const std::map<std::string, std::string>& adjustments) {
  m_width = Finite(width);
  m_height = Finite(height);
  for (const auto& [name, formula] : adjustments) {
    for (GuideEntry& entry : m_adjustValues) {
      if (entry.first == name) entry.second = formula;
    }
  }
  // A second evaluation starts from nothing: no value of an earlier size
  // leaks into this one.
  m_adjustValueResults.clear();
  m_guideResults.clear();

  m_index = std::make_unique<NameIndex>();
  for (UInt32 i = 0; i < m_adjustValues.Size(); ++i)
    m_index->adjust.emplace(m_adjustValues.Data()[i].first, NameIndex::Slot{i});
  for (UInt32 i = 0; i < m_guides.Size(); ++i)
    m_index->guides.emplace(m_guides.Data()[i].first, NameIndex::Slot{i});
  struct IndexReset {
    std::unique_ptr<NameIndex>& index;
    ~IndexReset() { index.reset(); }
  } reset{m_index};

  // Each entry in its turn: entered at 0 when absent, then evaluated and
  // stored, a later entry of a name replacing the earlier value.
  const auto evaluate_list = [this](GuideList& list, std::map<std::string, double, std::less<>>& cache,
                                    std::unordered_map<std::string_view, NameIndex::Slot>& slots) {
    for (const GuideEntry& entry : list) {
      NameIndex::Slot& slot = slots.find(entry.first)->second;
      bool entered = false;
      if (slot.cached == nullptr) slot.cached = CacheSlot(cache, entry.first, &entered);
      const double value = EvaluateFormula(entry.second);
      *slot.cached = value;
    }
  };
  evaluate_list(m_adjustValues, m_adjustValueResults, m_index->adjust);
  evaluate_list(m_guides, m_guideResults, m_index->guides);
  for (int i = 0; i < 4; ++i) m_textRectValues[i] = EvaluateFormula(m_textRect[i]);
  for (Path& path : m_paths) {
    for (Point2D& point : path.m_points) {
      point.m_xValue = EvaluateFormula(point.m_x);
      point.m_yValue = EvaluateFormula(point.m_y);
    }
  }
  for (Path& path : m_paths) {
    // Coordinates of an earlier evaluation are replaced, never added to.
    for (auto& command : path.m_commands) {
      if (command) command->m_arguments.Clear();
    }
    DistributePoints(path);
  }
}

}  // namespace OOXML
}  // namespace kyv
