// Nodes of the named trees of the folder, file and package lists: a name, up
// to 7 icon codes drawn in front of it, and a list of child nodes. The tree
// walks go depth first: a node, its children, then its next sibling.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/base/VBuildConst.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VUxGui.h"
#include "graphics/VFont.h"

// A built-in picture: an internal picture record held in memory.
struct VIconImg {
  const unsigned char* record;
  uint32_t size;
};
inline constexpr int kIconBankSize = 11;
// Two banks of 11 pictures indexed by icon code (graphics/VIconImgs.cpp,
// generated from graphics/icons/); codes 0 and 1 have none.
extern const VIconImg IconImgs[2 * kIconBankSize];

// Hardware models 128 and 129 take the second bank; the older build has one.
constexpr int iconBankOf(int model) { return !build_const::kSecondBuild && (model == 128 || model == 129) ? 1 : 0; }
// Picture-cache number of IconImgs entry i: above any record offset of a
// project file (which would have to be some 4 GiB long to reach it).
constexpr unsigned int iconCacheKey(int i) { return 0xFFFFFF00u + static_cast<unsigned int>(i); }

// The sibling link as a type of its own, so that a link turns back into its
// node without offsetof on a polymorphic class.
struct VStrSibling : VListHead {};

class VStrList : public VUxGui, public VStrSibling {
 public:
  static constexpr int kMaxIcons = 7;
  // Icon codes; each draws the picture of its number. Blank takes its place
  // and draws nothing.
  enum : uint8_t {
    kIconBlank = 1,
    kIconFolder = 2,
    kIconParent = 3,  // the ".." entry
    kIconFolded = 4,
    kIconUnfolded = 5,
    kIconOpenFolder = 6,
    kIconClosedFolder = 7,
    kIconPackage = 8,
    kIconRecipe = 9,
    kIconProject = 10,
  };

  // Copies name to the system heap (an empty name when it refuses) and the
  // first 7 icon codes, and appends the node at the tail of parent (null:
  // the node stays in no list).
  VStrList(VListHead* parent, const char* name, const char* icons);
  // Unlinks the node from its siblings and frees the name. Children stay
  // (Free releases them); they are cut off from this node's list head.
  virtual ~VStrList();
  VStrList(const VStrList&) = delete;
  VStrList& operator=(const VStrList&) = delete;

  // First 5 to 4, 4 to 5, 4 or 5 to blank, 7 to 6, 6 to 7; 1 when a code
  // changed, else 0.
  int fold();
  int unfold();
  int disfold();
  int openfolder();
  int closefolder();

  // The icons at (i x size, 0) of drawObj's target, each scaled to size x
  // size; codes outside 2..10 draw nothing and take their place as well.
  void drawIcons(int size);
  // The icons at the font's size, then the name behind them.
  void display(const VFont& f);

  const char* text() const { return name != nullptr ? name : ""; }
  int iconCount() const;

  // Nodes of the subtree of h.
  static int Items(const VListHead* h);
  // The widest row in character cells: name length + 2 x (depth + icon
  // codes), depth counted from `depth` for the nodes of h; 0 when empty.
  static int MaxStrLen(const VListHead* h, int depth);
  // The n-th node (from 0), or null.
  static VStrList* GetStrObj(const VListHead* h, int n);
  // The names on the path from the top down to the n-th node, joined without
  // separator, into dst of size bytes; 1 when found and the path fits with
  // its terminating 0, else 0 with dst "" (when size allows).
  static int LoadLayerStr(const VListHead* h, int n, char* dst, size_t size);
  // Releases every node of the subtree, children before their node.
  static void Free(VListHead* h);

  // The node of a sibling link (never a list head).
  static VStrList* ofLink(VListHead* l) { return static_cast<VStrList*>(static_cast<VStrSibling*>(l)); }
  static const VStrList* ofLink(const VListHead* l) {
    return static_cast<const VStrList*>(static_cast<const VStrSibling*>(l));
  }

  VListHead children;
  uint32_t word = 0;
  char* name = nullptr;  // system heap, nameBytes_ bytes
  unsigned char icons[kMaxIcons + 1] = {};

 private:
  int change(unsigned char from1, unsigned char from2, unsigned char to);
  size_t nameBytes_ = 0;
};
