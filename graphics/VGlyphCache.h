// Renderings of TrueType glyphs, kept per face and size: the key is (font
// number, char size, glyph index, render mode), the entries are bounded in
// bytes and the least recently used go first. Not locked: VTtf.cpp uses it
// under its FreeType mutex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

// Indexes of a rendering's metrics record (15 i32, as VTtf2Matrix fills it).
enum VTtfMetric : int {
  kTmPitch,
  kTmWidth,
  kTmRows,
  kTmLeft,
  kTmTop,
  kTmLsbDelta,
  kTmRsbDelta,
  kTmXppem,
  kTmYppem,
  kTmAscender,
  kTmDescender,
  kTmHeight,
  kTmMaxAdvance,
  kTmAdvanceX,
  kTmAdvanceY,
  kTmCount
};

// One rendered glyph: its metrics and bitmap (grey: width x rows bytes, mono:
// pitch x rows, most significant bit first). Never changed once made.
struct VGlyph {
  int32_t mt[kTmCount] = {};
  std::vector<uint8_t> bits;
};
using VGlyphPtr = std::shared_ptr<const VGlyph>;

struct VGlyphKey {
  int font = 0;        // font number
  int w = 0, h = 0;    // char size in pixels as asked
  unsigned index = 0;  // glyph index in the face
  int mode = 0;        // style bits and the grey flag
  bool operator==(const VGlyphKey& o) const {
    return font == o.font && w == o.w && h == o.h && index == o.index && mode == o.mode;
  }
};

class VGlyphCache {
 public:
  // Bytes an entry is counted with beyond its bitmap (records and links).
  static constexpr size_t kEntryOverhead = 128;

  explicit VGlyphCache(size_t bound) : bound_(bound) {}

  // A hit becomes the most recently used; null on a miss.
  VGlyphPtr find(const VGlyphKey& k);
  // Enters g under k (replacing an entry of that key), then drops the least
  // recently used until the bound holds; a glyph larger than the bound alone
  // is not kept. Holders of a dropped glyph keep it until they let go.
  void insert(const VGlyphKey& k, VGlyphPtr g);
  // Drops the entries of font number n.
  void dropFont(int n);
  void clear();

  size_t bytes() const { return bytes_; }
  size_t count() const { return map_.size(); }
  size_t bound() const { return bound_; }
  static size_t cost(const VGlyph& g) { return g.bits.size() + kEntryOverhead; }

 private:
  struct Hash {
    size_t operator()(const VGlyphKey& k) const;
  };
  struct Entry {
    VGlyphKey key;
    VGlyphPtr glyph;
  };
  using Lru = std::list<Entry>;  // oldest first

  void erase(Lru::iterator it);

  size_t bound_;
  size_t bytes_ = 0;
  Lru lru_;
  std::unordered_map<VGlyphKey, Lru::iterator, Hash> map_;
};
