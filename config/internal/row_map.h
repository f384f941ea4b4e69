#pragma once
// `row_pages`: a table's rows by positive id, in pages of 64 ids.
//
// Ids are mostly dense and growing (a new row takes the next id), so a row
// should cost little more than its own size, but a table whose rows come
// and go for months (registrations, calls) keeps a few long-lived rows
// scattered over a wide range of ids, and those must not cost a page each.
// So a row is a piece of the node pool of its own size, and a page holds a
// mask of its ids in use and the pointers to their rows in id order, as
// many places as it needs (doubled when full, halved when a quarter full):
// a full page adds 8.25 bytes a row, a page of one row 32 bytes. Pages are
// found by number (id / 64) in a sorted vector of (number, page); a page
// goes when its last row goes, so long empty stretches of ids (an id of
// 900,000,000 beside 1..10) cost nothing and a walk steps over them at
// once. A row stays where it was built until it is erased, whatever other
// rows come and go.
//
// Walks in id order go both ways; an iterator gives `first` (the id) and
// `second` (the row) as the map it replaces did. Iterators hold a place
// (page and slot), which adding or erasing a page moves: after a change
// find the place again by id (`upper_bound`).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "config/internal/node_pool.h"

namespace vantrel {

template <class T>
class row_pages {
  static_assert(alignof(T) <= 8, "pool pieces are 8-byte aligned");

 public:
  static constexpr int page_rows = 64;

  template <class V>
  struct entry {
    int first;
    V& second;
  };

 private:
  // A page's header; after it `cap` pointers, the rows of the slots in
  // use in slot order. 16 + 8 * cap bytes, cut from the node pool.
  struct page {
    uint64_t used = 0;
    uint32_t cap = 0;
    uint32_t spare = 0;
    T** held() { return reinterpret_cast<T**>(this + 1); }
    // The place of a slot's pointer: the slots in use below it.
    int rank(int slot) const { return std::popcount(used & ((uint64_t{1} << slot) - 1)); }
    T* row_at(int slot) { return held()[rank(slot)]; }
  };
  static_assert(sizeof(page) == 16, "a page header fills 16 bytes");
  struct page_ref {
    uint32_t number;
    page* block;
  };
  static constexpr size_t before_first = static_cast<size_t>(-1);
  static size_t page_bytes(uint32_t cap) { return sizeof(page) + cap * sizeof(T*); }
  static page* new_page(uint32_t cap) {
    page* p = new (node_pool::take_page(page_bytes(cap))) page;
    p->cap = cap;
    return p;
  }
  static void free_page(page* p) { node_pool::give_page(p, page_bytes(p->cap)); }
  // Moves the page at position k into a block of `cap` places.
  void resize_page(size_t k, uint32_t cap);

  // A place: a page's position in `pages` and a slot in use there; the
  // end is (pages.size(), 0), the place before the first (before_first, 0).
  struct place {
    size_t k = 0;
    int slot = 0;
    bool operator==(place const& o) const { return k == o.k && slot == o.slot; }
  };

 public:
  // Forward (`ahead`) or backward walks over the rows, as (id, row).
  template <class V, class owner, bool ahead>
  class walker {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = entry<V>;
    using difference_type = std::ptrdiff_t;
    using reference = entry<V>;
    struct arrow {
      entry<V> e;
      entry<V> const* operator->() const { return &e; }
    };
    using pointer = arrow;

    walker() = default;
    walker(owner* of, place where) : map(of), at(where) {}
    // A const walker from a mutable one.
    template <class W, class O>
    walker(walker<W, O, ahead> const& other)  // NOLINT: as the standard containers
        : map(other.map), at(other.at) {}

    int id() const { return map->id_at(at); }
    entry<V> operator*() const { return {id(), *map->pages[at.k].block->row_at(at.slot)}; }
    arrow operator->() const { return arrow{**this}; }
    walker& operator++() {
      at = ahead ? map->after(at) : map->before(at);
      return *this;
    }
    walker& operator--() {
      at = ahead ? map->before(at) : map->after(at);
      return *this;
    }
    walker operator++(int) {
      walker old = *this;
      ++*this;
      return old;
    }
    walker operator--(int) {
      walker old = *this;
      --*this;
      return old;
    }
    bool operator==(walker const& o) const { return at == o.at; }
    bool operator!=(walker const& o) const { return !(at == o.at); }

   private:
    template <class W, class O, bool a>
    friend class walker;
    friend class row_pages;
    owner* map = nullptr;
    place at;
  };
  using iterator = walker<T, row_pages, true>;
  using const_iterator = walker<T const, row_pages const, true>;
  using reverse_iterator = walker<T, row_pages, false>;
  using const_reverse_iterator = walker<T const, row_pages const, false>;

  row_pages() = default;
  ~row_pages() { clear(); }
  row_pages(row_pages const&) = delete;
  row_pages& operator=(row_pages const&) = delete;

  size_t size() const { return rows; }
  bool empty() const { return rows == 0; }
  // Pages held, and the places for rows they hold (for tests and reports).
  size_t page_count() const { return pages.size(); }
  size_t places_held() const {
    size_t n = 0;
    for (page_ref const& ref : pages) n += ref.block->cap;
    return n;
  }

  iterator begin() { return {this, first_place()}; }
  iterator end() { return {this, end_place()}; }
  const_iterator begin() const { return {this, first_place()}; }
  const_iterator end() const { return {this, end_place()}; }
  reverse_iterator rbegin() { return {this, before(end_place())}; }
  reverse_iterator rend() { return {this, place{before_first, 0}}; }
  const_reverse_iterator rbegin() const { return {this, before(end_place())}; }
  const_reverse_iterator rend() const { return {this, place{before_first, 0}}; }

  iterator find(int id) { return {this, find_place(id)}; }
  const_iterator find(int id) const { return {this, find_place(id)}; }
  size_t count(int id) const { return find_place(id) == end_place() ? 0 : 1; }
  // The first row whose id is at least (above) `id`.
  iterator lower_bound(int id) { return {this, lower_place(id)}; }
  const_iterator lower_bound(int id) const { return {this, lower_place(id)}; }
  iterator upper_bound(int id) { return {this, upper_place(id)}; }
  const_iterator upper_bound(int id) const { return {this, upper_place(id)}; }

  // Builds a new row at `id` (positive, not in use) and returns it.
  T& emplace(int id);
  // Destroys the row and returns the place of the next one.
  iterator erase(const_iterator it);
  size_t erase(int id);
  void clear();

 private:
  int id_at(place at) const { return static_cast<int>(pages[at.k].number) * page_rows + at.slot; }
  place end_place() const { return {pages.size(), 0}; }
  place first_place() const {
    return pages.empty() ? end_place() : place{0, std::countr_zero(pages[0].block->used)};
  }
  place after(place at) const;
  place before(place at) const;
  // The position of the first page whose number is at least `number`.
  size_t page_position(uint32_t number) const;
  place find_place(int id) const;
  place lower_place(int id) const;
  place upper_place(int id) const {
    if (id < 0) return first_place();
    return id == std::numeric_limits<int>::max() ? end_place() : lower_place(id + 1);
  }

  std::vector<page_ref> pages;
  size_t rows = 0;
};

// ---- definitions ------------------------------------------------------------

template <class T>
typename row_pages<T>::place row_pages<T>::after(place at) const {
  if (at.k == before_first) return first_place();
  uint64_t const used = pages[at.k].block->used;
  uint64_t const later = at.slot == page_rows - 1 ? 0 : used & (~uint64_t{0} << (at.slot + 1));
  if (later != 0) return {at.k, std::countr_zero(later)};
  size_t const k = at.k + 1;
  if (k >= pages.size()) return end_place();
  return {k, std::countr_zero(pages[k].block->used)};
}

template <class T>
typename row_pages<T>::place row_pages<T>::before(place at) const {
  if (at.k < pages.size()) {
    uint64_t const earlier = pages[at.k].block->used & ((uint64_t{1} << at.slot) - 1);
    if (earlier != 0) return {at.k, 63 - std::countl_zero(earlier)};
  }
  if (at.k == 0 || at.k == before_first || pages.empty()) return {before_first, 0};
  size_t const k = at.k - 1;
  return {k, 63 - std::countl_zero(pages[k].block->used)};
}

template <class T>
size_t row_pages<T>::page_position(uint32_t number) const {
  // Dense ids put page n at position n - (first page's number): one look.
  if (!pages.empty() && number >= pages[0].number) {
    size_t const guess = number - pages[0].number;
    if (guess < pages.size() && pages[guess].number == number) return guess;
  }
  size_t lo = 0;
  size_t hi = pages.size();
  while (lo < hi) {
    size_t const mid = lo + (hi - lo) / 2;
    if (pages[mid].number < number) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

template <class T>
typename row_pages<T>::place row_pages<T>::find_place(int id) const {
  if (id <= 0) return end_place();
  uint32_t const number = static_cast<uint32_t>(id) / page_rows;
  int const slot = id % page_rows;
  size_t const k = page_position(number);
  if (k < pages.size() && pages[k].number == number && (pages[k].block->used >> slot & 1) != 0)
    return {k, slot};
  return end_place();
}

template <class T>
typename row_pages<T>::place row_pages<T>::lower_place(int id) const {
  if (id <= 0) return first_place();
  uint32_t const number = static_cast<uint32_t>(id) / page_rows;
  int const slot = id % page_rows;
  size_t k = page_position(number);
  if (k < pages.size() && pages[k].number == number) {
    uint64_t const from = pages[k].block->used & (~uint64_t{0} << slot);
    if (from != 0) return {k, std::countr_zero(from)};
    k++;
  }
  if (k >= pages.size()) return end_place();
  return {k, std::countr_zero(pages[k].block->used)};
}

template <class T>
void row_pages<T>::resize_page(size_t k, uint32_t cap) {
  page* old = pages[k].block;
  page* moved = new_page(cap);
  moved->used = old->used;
  std::memcpy(moved->held(), old->held(), std::popcount(old->used) * sizeof(T*));
  free_page(old);
  pages[k].block = moved;
}

template <class T>
T& row_pages<T>::emplace(int id) {
  uint32_t const number = static_cast<uint32_t>(id) / page_rows;
  int const slot = id % page_rows;
  size_t k;
  // Rows made in ascending id order land on the last page or a new one
  // after it, without a search.
  if (pages.empty() || pages.back().number < number) {
    pages.push_back({number, new_page(1)});
    k = pages.size() - 1;
  } else {
    k = page_position(number);
    if (pages[k].number != number) {
      pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(k), page_ref{number, new_page(1)});
    }
  }
  int const held = std::popcount(pages[k].block->used);
  if (static_cast<uint32_t>(held) == pages[k].block->cap) resize_page(k, pages[k].block->cap * 2);
  page& p = *pages[k].block;
  T* r = new (node_pool::take(sizeof(T))) T();
  int const at = p.rank(slot);
  std::memmove(p.held() + at + 1, p.held() + at, static_cast<size_t>(held - at) * sizeof(T*));
  p.held()[at] = r;
  p.used |= uint64_t{1} << slot;
  rows++;
  return *r;
}

template <class T>
typename row_pages<T>::iterator row_pages<T>::erase(const_iterator it) {
  place const at = it.at;
  page* p = pages[at.k].block;
  int const i = p->rank(at.slot);
  int const held = std::popcount(p->used);
  T* r = p->held()[i];
  r->~T();
  node_pool::give(r, sizeof(T));
  std::memmove(p->held() + i, p->held() + i + 1, static_cast<size_t>(held - i - 1) * sizeof(T*));
  p->used &= ~(uint64_t{1} << at.slot);
  rows--;
  if (p->used != 0) {
    // A page thinned to a quarter gives back half of its places, so that
    // scattered survivors of many rows cost little more than their own.
    if (p->cap > 1 && static_cast<uint32_t>(held - 1) <= p->cap / 4) resize_page(at.k, p->cap / 2);
    return {this, after(at)};
  }
  free_page(p);
  pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(at.k));
  if (at.k >= pages.size()) return end();
  return {this, place{at.k, std::countr_zero(pages[at.k].block->used)}};
}

template <class T>
size_t row_pages<T>::erase(int id) {
  place const at = find_place(id);
  if (at == end_place()) return 0;
  erase(const_iterator(this, at));
  return 1;
}

template <class T>
void row_pages<T>::clear() {
  for (page_ref const& ref : pages) {
    int const held = std::popcount(ref.block->used);
    for (int i = 0; i < held; i++) {
      T* r = ref.block->held()[i];
      r->~T();
      node_pool::give(r, sizeof(T));
    }
    free_page(ref.block);
  }
  pages.clear();
  rows = 0;
}

}  // namespace vantrel
