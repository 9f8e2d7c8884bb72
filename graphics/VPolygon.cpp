/*
 * Turns a closed polygon into edges grouped by start line and keeps the list of those crossing the
 * current scan line. setPointArr fills the buckets at et_, initPolygon copies the first bucket
 * into the active list at aet_, and updateAET and updateXCoord then carry that list from line to
 * line. The active list holds copies, so et_ survives a fill and initPolygon can start another.
 * updateAET compares lines for equality, so it has to be called for each scan line without gaps.
 */
#include "graphics/VPolygon.h"

VPolygon::VPolygon() {
  // Polygons alive at the same time must be destroyed in reverse order, because each one puts back
  // the pointer it saved here.
  prevArena_ = VAutoSweep::pCurAutoSweep;
  VAutoSweep::pCurAutoSweep = &arena_;
}

VPolygon::~VPolygon() {
  freePET();
  // A fill that stopped early leaves active copies behind.
  freeAET();
  VAutoSweep::pCurAutoSweep = prevArena_;
  arena_.clear();
}

void VPolygon::freePET() {
  for (VBucket* b = et_; b != nullptr;) {
    for (VLine* e = b->edges; e != nullptr;) {
      VLine* next = e->next;
      delete e;
      e = next;
    }
    VBucket* next = b->next;
    delete b;
    b = next;
  }
  et_ = nullptr;
  nextBucket_ = nullptr;
}

void VPolygon::freeAET() {
  for (VLine* e = aet_; e != nullptr;) {
    VLine* next = e->next;
    delete e;
    e = next;
  }
  aet_ = nullptr;
}

bool VPolygon::insertET(VLine* edge, int y) {
  VBucket** link = &et_;
  while (*link != nullptr && (*link)->y < y) link = &(*link)->next;
  if (*link == nullptr || (*link)->y != y) {
    auto* b = new VBucket;
    if (b == nullptr) {
      delete edge;
      return false;
    }
    b->y = y;
    b->next = *link;
    *link = b;
  }
  edge->next = (*link)->edges;
  (*link)->edges = edge;
  return true;
}

bool VPolygon::setPointArr(const VPoint* points, int n) {
  freePET();
  freeAET();
  if (points == nullptr) return true;
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    const VPoint a = points[i];
    const VPoint b = points[i + 1 < n ? i + 1 : 0];
    // A horizontal edge covers no scan line and would divide by zero in the step below.
    if (a.y == b.y) continue;
    auto* e = new VLine;
    if (e == nullptr) {
      ok = false;
      continue;
    }
    const VPoint& start = a.y < b.y ? a : b;
    e->yEnd = a.y < b.y ? b.y : a.y;
    // For ends (0, 0) and (10, 4) x starts at 0 and step is 163840, 2.5 pixels per line. Both
    // differences change sign together, so the order of a and b does not matter.
    e->x = static_cast<int64_t>(start.x) * 65536;
    // 64-bit: the x difference of 16-bit ends shifted by 16 passes 2^31.
    e->step = (static_cast<int64_t>(a.x) - b.x) * 65536 / (static_cast<int64_t>(a.y) - b.y);
    if (!insertET(e, start.y)) ok = false;
  }
  return ok;
}

void VPolygon::initPolygon() {
  freeAET();
  if (et_ == nullptr) {
    nextBucket_ = nullptr;
    return;
  }
  for (const VLine* e = et_->edges; e != nullptr; e = e->next) {
    auto* c = new VLine(*e);
    if (c == nullptr) continue;
    c->next = aet_;
    aet_ = c;
  }
  curLine_ = et_->y;
  // updateAET goes on from the second bucket; the first one's edges would otherwise enter the list
  // twice.
  nextBucket_ = et_->next;
}

void VPolygon::insertLineToAET(VLine* edge) {
  VLine** link = &aet_;
  while (*link != nullptr && (*link)->x < edge->x) link = &(*link)->next;
  edge->next = *link;
  *link = edge;
}

bool VPolygon::isDisorder() const {
  for (const VLine* e = aet_; e != nullptr && e->next != nullptr; e = e->next) {
    if (e->x > e->next->x) return true;
  }
  return false;
}

void VPolygon::updateAET(int y) {
  curLine_ = y;
  for (VLine** link = &aet_; *link != nullptr;) {
    // The edge leaves before its end line is drawn, so where one edge ends and the next begins
    // only the new one is active.
    if ((*link)->yEnd == y) {
      VLine* dead = *link;
      *link = dead->next;
      delete dead;
    } else {
      link = &(*link)->next;
    }
  }
  if (nextBucket_ != nullptr && nextBucket_->y == y) {
    for (const VLine* e = nextBucket_->edges; e != nullptr; e = e->next) {
      auto* c = new VLine(*e);
      if (c == nullptr) continue;
      c->next = aet_;
      aet_ = c;
    }
    nextBucket_ = nextBucket_->next;
  }
  if (!isDisorder() || aet_ == nullptr) return;
  // The first entry stays; each following one goes before the first entry
  // whose x is not below its own.
  VLine* rest = aet_->next;
  aet_->next = nullptr;
  while (rest != nullptr) {
    VLine* e = rest;
    rest = rest->next;
    insertLineToAET(e);
  }
}

void VPolygon::updateXCoord() {
  for (VLine* e = aet_; e != nullptr; e = e->next) e->x += e->step;
}
