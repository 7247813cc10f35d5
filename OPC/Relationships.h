/*
 * Declares a set that owns its relationships and answers queries about them. A caller fills in a
 * Query, gets Rel handles back, and turns a handle into a part through the set, because resolving
 * a target needs the set's package and source part. Handles point straight at the entries, so they
 * are valid only until the relationship is removed or the set is destroyed.
 */
#pragma once
// A relationship set of the package or of one part: Id, Type, Target and
// target mode of each relationship, indexed by Id in natural order.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OPC/NameOrder.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterWriter;
}  // namespace Filters
namespace OPC {

class Package;
class Part;

// A copy of one relationship with strings of its own, so it stays usable after the set changes.
struct RelationshipInfo {
  std::string id;
  std::string type;
  std::string target;  // as written
  bool external = false;
};

class Relationships {
public:
  static constexpr const char* kNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";

  struct Entry {
    std::string id;
    std::string type;
    std::string target;
    int target_mode = 0;  // 0 unset, 1 External, 2 Internal
  };

  // A handle of one relationship; null for none.
  class Rel {
  public:
    Rel() = default;
    explicit Rel(const Entry* e) : m_entry(e) {}
    explicit operator bool() const { return m_entry != nullptr; }
    bool IsExternal() const { return m_entry && m_entry->target_mode == 1; }
    StringRef GetId() const { return m_entry ? StringRef(m_entry->id) : StringRef(); }
    StringRef GetTarget() const { return m_entry ? StringRef(m_entry->target) : StringRef(); }
    StringRef GetType() const { return m_entry ? StringRef(m_entry->type) : StringRef(); }
    const Entry* Get() const { return m_entry; }

  private:
    // Not owned. Adding relationships does not disturb it, since each entry has its own heap
    // allocation.
    const Entry* m_entry = nullptr;
  };

  // The conditions are combined: an entry has to meet all of them, and an empty field or mode 0
  // sets no condition.
  struct Query {
    StringRef id;
    StringRef type;
    StringRef target;
    int mode = 0;  // 0 any, 1 external only, 2 internal only
    // Applies to the type alone: with it, "/image" matches a type that ends in "/image"; without
    // it the whole type has to be equal.
    bool suffix = false;

    static Query All() { return {}; }
    // Mode 2 means not external, so it also takes entries whose target mode is unset.
    static Query Internal() { return {{}, {}, {}, 2, false}; }
    static Query ById(StringRef id) { return {id, {}, {}, 0, false}; }
    static Query ByType(StringRef type) { return {{}, type, {}, 0, false}; }
    static Query ByTypeSuffix(StringRef suffix) { return {{}, suffix, {}, 0, true}; }
    static Query ByIdAndTypeSuffix(StringRef id, StringRef suffix) { return {id, suffix, {}, 0, true}; }
    static Query InternalByTarget(StringRef name) { return {{}, {}, name, 2, false}; }
  };

  Relationships(Filters::Filter* input, Package* package, Part* source);
  Relationships(Package* package, Part* source);
  Relationships(const Relationships& other, Package* package, Part* source);
  ~Relationships();
  Relationships(const Relationships&) = delete;
  Relationships& operator=(const Relationships&) = delete;

  std::string GetPartName() const;
  // Counts duplicates of an id separately, so it can exceed the size of the index.
  UInt32 Count() const { return static_cast<UInt32>(m_entries.size()); }

  Rel FindFirst(const Query& query) const;
  std::vector<Rel> FindAll(const Query& query) const;
  std::vector<Part*> GetTargetParts(const Query& query) const;
  Part* GetTargetPart(Rel rel) const;
  // Looks at the first match only; the result is null when that one is external.
  Part* GetPartByType(const Query& query) const { return GetTargetPart(FindFirst(query)); }
  Part* GetTargetPartById(StringRef id) const { return GetTargetPart(FindFirst(Query::ById(id))); }
  StringRef GetExternalTarget(const Query& query) const;

  // The absolute part name of a target relative to the source part.
  std::string ResolveTarget(StringRef target) const;
  // For tests and tools: every relationship in document order.
  std::vector<RelationshipInfo> List() const;

  // An empty id asks for a generated one. A given id is used as it is, without a check for
  // duplicates.
  std::string AddRelationship(StringRef target, StringRef type, bool external, StringRef id);
  std::string AddRelationshipTo(const Part& part, StringRef type, StringRef id);
  Part* CreateRelatedPart(StringRef type, StringRef target, StringRef content_type, int mode,
                          std::string* out_id = nullptr);
  std::string CopyRelationship(Rel rel, const Relationships& source, int mode, bool copy_ids);
  void Remove(Rel rel);
  void PruneDangling();
  static bool SameRelationship(const Relationships& a, Rel rel_a, const Relationships& b, Rel rel_b);
  void Write(Filters::FilterWriter& out) const;

private:
  bool Matches(const Query& query, const Entry& e) const;
  std::string GenerateId() const;
  void Index(Entry* e);

  Package* m_package;
  // Null for the set of the package itself.
  Part* m_source;
  // Held by pointer so that entries keep their address when the vector grows; m_ids and Rel depend
  // on that.
  std::vector<std::unique_ptr<Entry>> m_entries;
  std::map<std::string, Entry*, NaturalOrder> m_ids;
};

}  // namespace OPC
}  // namespace kyv
