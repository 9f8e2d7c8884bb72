/*
 * Keeps glyph renderings in a recency list with a hash map of iterators into it, so lookup,
 * promotion and eviction need no search of the list. insert, erase and clear change list, map and
 * byte count together, and the three must agree.
 */
#include "graphics/VGlyphCache.h"

#include <utility>

size_t VGlyphCache::Hash::operator()(const VGlyphKey& k) const {
  uint64_t v = static_cast<uint32_t>(k.font);
  for (uint64_t x :
       {static_cast<uint64_t>(static_cast<uint32_t>(k.w)), static_cast<uint64_t>(static_cast<uint32_t>(k.h)),
        static_cast<uint64_t>(k.index), static_cast<uint64_t>(static_cast<uint32_t>(k.mode))})
    v = (v ^ x) * 0x100000001B3ull + (v >> 29);
  return static_cast<size_t>(v);
}

VGlyphPtr VGlyphCache::find(const VGlyphKey& k) {
  const auto it = map_.find(k);
  if (it == map_.end()) return nullptr;
  lru_.splice(lru_.end(), lru_, it->second);
  return it->second->glyph;
}

void VGlyphCache::erase(Lru::iterator it) {
  bytes_ -= cost(*it->glyph);
  // The map goes first: it->key lives in the list node and is gone after the next line.
  map_.erase(it->key);
  lru_.erase(it);
}

void VGlyphCache::insert(const VGlyphKey& k, VGlyphPtr g) {
  if (!g) return;
  if (const auto old = map_.find(k); old != map_.end()) erase(old->second);
  const size_t c = cost(*g);
  // An older entry of this key is already gone, so a glyph that is too large leaves the key
  // absent.
  if (c > bound_) return;
  while (!lru_.empty() && bytes_ + c > bound_) erase(lru_.begin());
  lru_.push_back(Entry{k, std::move(g)});
  map_.emplace(k, std::prev(lru_.end()));
  bytes_ += c;
}

void VGlyphCache::dropFont(int n) {
  for (auto it = lru_.begin(); it != lru_.end();) {
    const auto next = std::next(it);
    if (it->key.font == n) erase(it);
    it = next;
  }
}

void VGlyphCache::clear() {
  map_.clear();
  lru_.clear();
  bytes_ = 0;
}
