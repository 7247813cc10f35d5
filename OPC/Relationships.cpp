/*
 * Builds, searches, edits and writes the relationship set of a package or of one part. Entries
 * stay in document order beside an index by id that points into them, so additions and removals
 * have to update both. A query runs over the entries, or through the index when it names an id,
 * and yields handles; resolving a handle's target against the source part's directory then leads
 * to a part of the package. Copying from another set may first bring the target part into this
 * package.
 */
#include "OPC/Relationships.h"

#include "Common/NormalizedPath.h"
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/XmlTree.h"

namespace kyv {
namespace OPC {


Relationships::Relationships(Filters::Filter* input, Package* package, Part* source)
    : m_package(package), m_source(source) {
  if (!input) return;
  const std::string name = GetPartName();
  std::unique_ptr<XmlElement> root = ParseXmlTree(*input, name.c_str());
  // A root in another namespace is not a relationship set; the set is empty.
  if (!root || !root->Is(kNamespace, "Relationships")) return;
  for (const auto& child : root->children) {
    if (!child->Is(kNamespace, "Relationship")) continue;
    auto e = std::make_unique<Entry>();
    if (const std::string* v = child->Attribute("Id")) e->id = *v;
    if (const std::string* v = child->Attribute("Type")) e->type = *v;
    if (const std::string* v = child->Attribute("Target")) e->target = *v;
    // A missing attribute leaves its field empty; without TargetMode the mode stays 0, which
    // Matches treats as internal.
    if (const std::string* v = child->Attribute("TargetMode")) e->target_mode = ParseTargetMode(*v);
    m_entries.push_back(std::move(e));
    Index(m_entries.back().get());
  }
}

Relationships::Relationships(Package* package, Part* source) : m_package(package), m_source(source) {}

Relationships::Relationships(const Relationships& other, Package* package, Part* source)
    : m_package(package), m_source(source) {
  // Ids are kept, but an internal relationship whose part cannot be found is dropped, and one that
  // is copied gets the part's name as its target instead of the original text.
  for (const auto& e : other.m_entries) CopyRelationship(Rel(e.get()), other, Package::kReturnExisting, true);
}

Relationships::~Relationships() = default;

// With duplicate ids the entry indexed last wins; the others stay in m_entries and can still be
// found by type or target.
void Relationships::Index(Entry* e) { m_ids[e->id] = e; }

std::string Relationships::GetPartName() const {
  return m_source ? m_source->RelationshipsPartName() : std::string("/_rels/.rels");
}

bool Relationships::Matches(const Query& q, const Entry& e) const {
  if (!q.id.IsEmpty() && !q.id.Equals(e.id)) return false;
  if (!q.type.IsEmpty()) {
    if (q.suffix ? !StringRef(e.type).EndsWith(q.type) : !q.type.Equals(e.type)) return false;
  }
  const bool external = e.target_mode == 1;
  if (q.mode == 1 && !external) return false;
  if (q.mode == 2 && external) return false;
  // The stored target is resolved before it is compared, so a query has to give the full part
  // name, not the text of the Target attribute.
  if (!q.target.IsEmpty() && !q.target.Equals(ResolveTarget(e.target))) return false;
  return true;
}

Relationships::Rel Relationships::FindFirst(const Query& query) const {
  if (!query.id.IsEmpty()) {
    auto it = m_ids.find(query.id);
    // Only the indexed entry is tested: a duplicate with the same id is not tried when this one
    // fails the rest of the query.
    return it != m_ids.end() && Matches(query, *it->second) ? Rel(it->second) : Rel();
  }
  for (const auto& e : m_entries) {
    if (Matches(query, *e)) return Rel(e.get());
  }
  return Rel();
}

std::vector<Relationships::Rel> Relationships::FindAll(const Query& query) const {
  std::vector<Rel> out;
  if (!query.id.IsEmpty()) {
    if (Rel r = FindFirst(query)) out.push_back(r);
    return out;
  }
  for (const auto& e : m_entries) {
    if (Matches(query, *e)) out.push_back(Rel(e.get()));
  }
  return out;
}

std::vector<Part*> Relationships::GetTargetParts(const Query& query) const {
  std::vector<Part*> out;
  for (Rel r : FindAll(query)) {
    if (Part* p = GetTargetPart(r)) out.push_back(p);
  }
  return out;
}

Part* Relationships::GetTargetPart(Rel rel) const {
  if (!rel || rel.IsExternal()) return nullptr;
  return m_package->GetPart(ResolveTarget(rel.GetTarget()));
}

StringRef Relationships::GetExternalTarget(const Query& query) const {
  Rel r = FindFirst(query);
  // Only the first match counts: if it is internal the result is empty even when a later match is
  // external, unless the query asks for mode 1.
  return r.IsExternal() ? r.GetTarget() : StringRef();
}

std::string Relationships::ResolveTarget(StringRef target) const {
  if (target.StartsWith('/')) return Common::NormalizedPath::FromStringRef(target).ToStringRef().ToStdString();
  // The package's own set has no source part, so its relative targets start at the root.
  const StringRef base = m_source ? m_source->GetDirectory() : StringRef("/");
  Common::NormalizedPath joined = Common::NormalizedPath::Joined(base, target);
  return Common::NormalizedPath::FromStringRef(joined.ToStringRef()).ToStringRef().ToStdString();
}

std::vector<RelationshipInfo> Relationships::List() const {
  std::vector<RelationshipInfo> out;
  out.reserve(m_entries.size());
  for (const auto& e : m_entries) out.push_back({e->id, e->type, e->target, e->target_mode == 1});
  return out;
}

std::string Relationships::GenerateId() const {
  return "rId" + std::to_string(NextNameNumber(m_ids, StringRef("rId"), false));
}

std::string Relationships::AddRelationship(StringRef target, StringRef type, bool external, StringRef id) {
  auto e = std::make_unique<Entry>();
  e->target = target.ToStdString();
  e->id = id.IsEmpty() ? GenerateId() : id.ToStdString();
  // A generated id may meet one written with leading zeros; count on.
  if (id.IsEmpty()) {
    // This is the number GenerateId just used, as the index has not changed since. If it was 4 and
    // the index already finds rId4, the loop tries rId5 next.
    UInt64 n = NextNameNumber(m_ids, StringRef("rId"), false);
    while (m_ids.count(e->id)) e->id = "rId" + std::to_string(++n);
  }
  e->type = type.ToStdString();
  // An internal target leaves the mode unset, so Write puts out no TargetMode for it.
  if (external) e->target_mode = 1;
  m_entries.push_back(std::move(e));
  Index(m_entries.back().get());
  return m_entries.back()->id;
}

std::string Relationships::AddRelationshipTo(const Part& part, StringRef type, StringRef id) {
  return AddRelationship(part.GetName(), type, false, id);
}

Part* Relationships::CreateRelatedPart(StringRef type, StringRef target, StringRef content_type, int mode,
                                       std::string* out_id) {
  Part* part = m_package->AddPart(ResolveTarget(target), content_type, mode);
  // The name comes from the part AddPart returned, not from the target argument, so the
  // relationship points at that very part.
  std::string id = AddRelationship(part->GetName(), type, false, StringRef());
  if (out_id) *out_id = std::move(id);
  return part;
}

std::string Relationships::CopyRelationship(Rel rel, const Relationships& source, int mode, bool copy_ids) {
  if (!rel) return {};
  const std::string id = copy_ids ? rel.GetId().ToStdString() : std::string();
  if (rel.IsExternal()) return AddRelationship(rel.GetTarget(), rel.GetType(), true, id);
  Part* p = source.GetTargetPart(rel);
  // An empty id tells the caller that nothing was added.
  if (!p) return {};
  if (p->GetPackage() != m_package) p = m_package->CopyPart(p, true, mode);
  return AddRelationshipTo(*p, rel.GetType(), id);
}

void Relationships::Remove(Rel rel) {
  if (!rel) return;
  const Entry* target = rel.Get();
  auto it = m_ids.find(target->id);
  // With duplicate ids the index may point at another entry, which has to stay. This step also
  // reads target->id, so it must come before the entry is freed.
  if (it != m_ids.end() && it->second == target) m_ids.erase(it);
  for (auto i = m_entries.begin(); i != m_entries.end(); ++i) {
    if (i->get() == target) {
      // Frees the entry: handles to it dangle from here on, and the iterator is invalid, hence the
      // break.
      m_entries.erase(i);
      break;
    }
  }
  // An earlier relationship with the same id becomes the one found by it.
  for (const auto& e : m_entries) {
    // The walk starts at the front: with A, B and C under one id, C is indexed, and removing C
    // makes A the one found, not B.
    if (!m_ids.count(e->id)) m_ids[e->id] = e.get();
  }
}

void Relationships::PruneDangling() {
  // Going backwards keeps the positions still to be visited unchanged when Remove erases entry i.
  for (size_t i = m_entries.size(); i-- > 0;) {
    const Entry& e = *m_entries[i];
    if (e.target_mode == 1 || GetTargetPart(Rel(&e))) continue;
    Remove(Rel(&e));
  }
}

bool Relationships::SameRelationship(const Relationships& a, Rel rel_a, const Relationships& b, Rel rel_b) {
  if (!rel_a.GetType().Equals(rel_b.GetType())) return false;
  if (rel_a.IsExternal() != rel_b.IsExternal()) return false;
  if (rel_a.IsExternal()) return rel_a.GetTarget().Equals(rel_b.GetTarget());
  const Part* pa = a.GetTargetPart(rel_a);
  const Part* pb = b.GetTargetPart(rel_b);
  // Two internal relationships without a part count as the same, whatever their targets say; one
  // with and one without do not.
  if (!pa || !pb) return pa == pb;
  return pa->Equals(*pb);
}

void Relationships::Write(Filters::FilterWriter& out) const {
  out.WriteString("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  out.WriteString("<Relationships xmlns=\"");
  out.WriteString(kNamespace);
  out.WriteString("\">");
  for (const auto& e : m_entries) {
    out.WriteString("<Relationship Id=\"");
    WriteEscaped(out, e->id);
    out.WriteString("\"");
    if (e->target_mode != 0) out.WriteString(e->target_mode == 1 ? " TargetMode=\"External\"" : " TargetMode=\"Internal\"");
    out.WriteString(" Target=\"");
    WriteEscaped(out, e->target);
    out.WriteString("\" Type=\"");
    WriteEscaped(out, e->type);
    out.WriteString("\"/>");
  }
  out.WriteString("</Relationships>");
  out.Flush();
}

}  // namespace OPC
}  // namespace kyv
