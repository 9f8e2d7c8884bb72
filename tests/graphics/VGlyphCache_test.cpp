// The glyph cache alone: byte bound with least-recently-used eviction, a hit
// refreshing its entry, replacement, dropping one font, glyphs held past
// their eviction.
#include "graphics/VGlyphCache.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

VGlyphPtr glyph(size_t bytes, int advance = 0) {
  auto g = std::make_shared<VGlyph>();
  g->bits.assign(bytes, 0xA5);
  g->mt[kTmAdvanceX] = advance;
  return g;
}

VGlyphKey key(unsigned index, int h = 24, int font = 1, int mode = 0) { return VGlyphKey{font, 0, h, index, mode}; }

TEST(GlyphCache, BoundKeptLeastRecentlyUsedOut) {
  const size_t each = VGlyphCache::cost(*glyph(100));
  VGlyphCache c(3 * each);
  for (unsigned i = 1; i <= 3; ++i) c.insert(key(i), glyph(100, static_cast<int>(i)));
  EXPECT_EQ(c.count(), 3u);
  EXPECT_EQ(c.bytes(), 3 * each);
  // Using 1 makes 2 the oldest: the fourth entry pushes 2 out.
  ASSERT_NE(c.find(key(1)), nullptr);
  c.insert(key(4), glyph(100));
  EXPECT_EQ(c.count(), 3u);
  EXPECT_LE(c.bytes(), c.bound());
  EXPECT_EQ(c.find(key(2)), nullptr);
  for (unsigned i : {1u, 3u, 4u}) EXPECT_NE(c.find(key(i)), nullptr) << i;
  // A glyph twice the size takes two places; one larger than the bound is not kept.
  c.insert(key(5), glyph(2 * 100 + VGlyphCache::kEntryOverhead));
  EXPECT_EQ(c.count(), 2u);
  EXPECT_LE(c.bytes(), c.bound());
  c.insert(key(6), glyph(4 * each));
  EXPECT_EQ(c.find(key(6)), nullptr);
  EXPECT_LE(c.bytes(), c.bound());
}

TEST(GlyphCache, KeysReplacementDropFontAndHeldGlyphs) {
  VGlyphCache c(1 << 20);
  // Size, font and mode each make a different entry.
  const VGlyphKey keys[] = {key(7), key(7, 30), key(7, 24, 2), key(7, 24, 1, 0x10000)};
  int n = 0;
  for (const VGlyphKey& k : keys) c.insert(k, glyph(10, ++n));
  ASSERT_EQ(c.count(), 4u);
  n = 0;
  for (const VGlyphKey& k : keys) {
    const VGlyphPtr g = c.find(k);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mt[kTmAdvanceX], ++n);
  }
  // The same key again replaces the entry and its counted bytes.
  c.insert(key(7), glyph(50, 9));
  EXPECT_EQ(c.count(), 4u);
  EXPECT_EQ(c.find(key(7))->mt[kTmAdvanceX], 9);
  EXPECT_EQ(c.bytes(), 3 * VGlyphCache::cost(*glyph(10)) + VGlyphCache::cost(*glyph(50)));

  const VGlyphPtr held = c.find(key(7));
  c.dropFont(1);
  EXPECT_EQ(c.count(), 1u);
  EXPECT_NE(c.find(key(7, 24, 2)), nullptr);
  // A holder keeps its glyph after the entry went.
  EXPECT_EQ(held->bits.size(), 50u);
  EXPECT_EQ(held->bits[49], 0xA5);
  c.clear();
  EXPECT_EQ(c.count(), 0u);
  EXPECT_EQ(c.bytes(), 0u);
}

}  // namespace
