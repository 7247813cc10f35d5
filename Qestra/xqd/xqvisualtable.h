#pragma once
// Visuals by their address in one flat array, with no allocation per
// entry: a commit asks after the page's modified visuals for every
// character of its galleys. Open addressing with linear probing over a
// power-of-two table kept under half full, sized for what it is to hold;
// the address is hashed by a multiply, as allocations share their low
// bits.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace kyv::Qestra {

struct XQVisual;

// The value of a table that is a set: it takes no room in an entry.
struct XQNoValue {};

// Told each place an entry takes (made, or moved by a growth or by an
// entry taken out before it): a table whose visuals keep where they stand.
struct XQNoPlaceKept {
  void operator()(const XQVisual*, size_t) const {}
};

template <class Value = XQNoValue, class Placed = XQNoPlaceKept>
class XQVisualTable {
public:
  XQVisualTable() = default;
  // Room for `expected` entries from the first one.
  explicit XQVisualTable(size_t expected) {
    m_first = 16;
    while (m_first < expected * 2) m_first *= 2;
  }

  // False (the value left as it is) when v is there already.
  bool Insert(const XQVisual* v, Value value = Value{}) {
    if ((m_count + 1) * 2 > m_entries.size()) Grow();
    const size_t at = Find(v);
    if (m_entries[at].v) return false;
    m_entries[at].v = v;
    m_entries[at].value = value;
    ++m_count;
    Placed{}(v, at);
    return true;
  }
  // Its value, or null.
  const Value* Lookup(const XQVisual* v) const {
    if (m_count == 0 || !v) return nullptr;
    const Entry& e = m_entries[Find(v)];
    return e.v ? &e.value : nullptr;
  }
  Value* Lookup(const XQVisual* v) {
    return const_cast<Value*>(static_cast<const XQVisualTable*>(this)->Lookup(v));
  }
  bool Has(const XQVisual* v) const { return Lookup(v) != nullptr; }
  // Whether v's entry stands at `slot`, the place a Placed table last told
  // for v: a first guess, read before searching.
  bool HeldAt(size_t slot, const XQVisual* v) const { return Places().Hold(slot, v); }

private:
  struct Entry;

public:
  // The entries' places as they stand, for HeldAt asked many times over
  // until the table next changes.
  class PlacesView {
  public:
    bool Hold(size_t slot, const XQVisual* v) const { return v && slot < m_size && m_at[slot].v == v; }
  private:
    friend class XQVisualTable;
    PlacesView(const Entry* at, size_t size) : m_at(at), m_size(size) {}
    const Entry* m_at;
    size_t m_size;
  };
  PlacesView Places() const { return PlacesView(m_entries.data(), m_entries.size()); }
  bool empty() const { return m_count == 0; }
  size_t size() const { return m_count; }
  // Room for `expected` entries (at most 16,384: a guess costs no more
  // than half a megabyte) when the first one comes, for a table that has
  // none yet; one in use keeps what it has.
  void Expect(size_t expected) {
    if (!m_entries.empty()) return;
    expected = std::min<size_t>(expected, size_t(1) << 14);
    m_first = 64;
    while (m_first < expected * 2) m_first *= 2;
  }
  // Takes v out, if it is there. The entries after it in its run move back
  // over the hole, each that may (its home not between the hole and it), so
  // that every search still ends where it did: no mark for a gone entry.
  void Erase(const XQVisual* v) {
    if (m_count == 0 || !v) return;
    size_t hole = Find(v);
    if (!m_entries[hole].v) return;
    for (size_t at = Next(hole); m_entries[at].v; at = Next(at)) {
      const size_t home = Home(m_entries[at].v);
      const bool stays = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
      if (stays) continue;
      m_entries[hole] = m_entries[at];
      Placed{}(m_entries[hole].v, hole);
      hole = at;
    }
    m_entries[hole] = Entry{};
    --m_count;
  }
  // Every entry out; the table keeps its room for the next.
  void Clear() {
    if (m_count == 0) return;
    std::fill(m_entries.begin(), m_entries.end(), Entry{});
    m_count = 0;
  }

private:
  struct Entry {
    const XQVisual* v = nullptr;
    [[no_unique_address]] Value value{};
  };
  // The product's top bits: its middle ones ran visuals allocated at one
  // stride into each other (four probes to a search where one does).
  static constexpr uint64_t kSpread = 0x9E3779B97F4A7C15ull;
  size_t Home(const XQVisual* v) const {
    const uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(v)) * kSpread;
    return size_t(x >> (64 - std::countr_zero(m_entries.size())));
  }
  size_t Next(size_t at) const { return (at + 1) & (m_entries.size() - 1); }
  // Where v is, or the empty slot its search ends at (the table not empty).
  size_t Find(const XQVisual* v) const {
    size_t at = Home(v);
    while (m_entries[at].v && m_entries[at].v != v) at = Next(at);
    return at;
  }
  // Out of the way of the searches that inline Insert.
  [[gnu::noinline]] void Grow() {
    std::vector<Entry> old;
    old.swap(m_entries);
    m_entries.assign(old.empty() ? m_first : old.size() * 2, Entry{});
    if constexpr (std::is_same_v<Placed, XQNoPlaceKept>) {
      m_count = 0;
      for (const Entry& e : old) {
        if (e.v) Insert(e.v, e.value);
      }
    } else {
      // A table that keeps its entries' places is a page's marks, grown
      // from its first slots to thousands in a dense replace. Its entries
      // are each other's strangers and the new table has room for them
      // all: each takes the first empty slot from its home, where Insert
      // would put it, with no comparison and no check for room.
      Entry* const to = m_entries.data();
      const size_t mask = m_entries.size() - 1;
      const int shift = 64 - std::countr_zero(m_entries.size());
      for (const Entry& e : old) {
        if (!e.v) continue;
        size_t at = size_t((uint64_t(reinterpret_cast<uintptr_t>(e.v)) * kSpread) >> shift);
        while (to[at].v) at = (at + 1) & mask;
        to[at] = e;
        Placed{}(e.v, at);
      }
    }
  }

  std::vector<Entry> m_entries;
  size_t m_count = 0;
  size_t m_first = 64;  // the slots the first entry makes
};

}  // namespace kyv::Qestra
