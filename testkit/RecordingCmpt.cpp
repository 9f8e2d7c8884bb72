/*
 * Builds a widget from a binary project record and turns calls on it into lines of one shared log.
 * The constructor parses the record's head and address list into rec, frame, flags and refs, and
 * later calls answer from those and from public fields a test sets. registerAs gives the factory
 * both make and free functions that cast a widget back to RecordingCmpt. The log and both counters
 * are plain statics without a lock, so doubles belong on one thread.
 */
#include "testkit/RecordingCmpt.h"

#include <algorithm>

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "screen/VWinCommBuf.h"

namespace testkit {

namespace {

// Four 2-byte coordinates, three 4-byte words and two 2-byte words: 8 + 12 + 4 = 24. The address
// list starts right behind.
constexpr size_t kHeadSize = 24;
constexpr size_t kAddrSize = 20;

std::vector<std::string> callLog;
int nextId = 0;
int aliveCount = 0;

// Unchecked cast: correct just for widgets that make built, which holds because registerAs puts
// both into the same row.
RecordingCmpt* asDouble(VUxWidget* w) { return static_cast<RecordingCmpt*>(w); }

VUxWidget* scalePartOf(VUxWidget* bar) { return asDouble(bar)->scale; }
bool needsVBarOf(VUxWidget* list) { return asDouble(list)->needsVBar; }
void remodifyOf(VUxWidget* list) { RecordingCmpt::note(std::to_string(asDouble(list)->id) + " remodifyVects"); }
uint32_t formWordOf(const VUxWidget* form, int word) {
  return word >= 0 && word < 8 ? static_cast<const RecordingCmpt*>(form)->formWords[word] : 0;
}

}  // namespace

RecordingCmpt::RecordingCmpt(const VCmptArgs& a) : id(nextId++), args(a), className(a.className ? a.className : "") {
  ++aliveCount;
  recordOffset = a.offset;
  // Made without a record (a frame): shown; a record that cannot be read: nothing.
  if (a.offset > 0) flags = 0;
  unsigned char head[kHeadSize];
  if (pfile != nullptr && a.offset > 0 && pfile->readAt(static_cast<uint64_t>(a.offset), head, sizeof head)) {
    recordRead = true;
    rec.rect = VRect::corners(vbytes::loadI16Le(head), vbytes::loadI16Le(head + 2), vbytes::loadI16Le(head + 4),
                              vbytes::loadI16Le(head + 6));
    rec.flags = vbytes::loadU32Le(head + 8);
    rec.pressResult = vbytes::loadI32Le(head + 12);
    rec.entrySeq = vbytes::loadI32Le(head + 16);
    rec.count = vbytes::loadU16Le(head + 20);
    rec.color = vbytes::loadU16Le(head + 22);
    frame = rec.rect;
    flags = rec.flags;
    const uint64_t list = static_cast<uint64_t>(a.offset) + kHeadSize;
    // The whole list must fit before any of it is read: with offset 100 and count 3 it starts at
    // 124 and needs 60 bytes. rec.count keeps the stored number even when refs stays shorter.
    if (pfile->fitsRecords(list, rec.count, kAddrSize)) {
      refs.reserve(rec.count);
      for (uint16_t i = 0; i < rec.count; ++i) {
        unsigned char b[kAddrSize];
        if (!pfile->readAt(list + kAddrSize * i, b, sizeof b)) break;
        refs.emplace_back(VRegAddr::load(b), static_cast<int>(vbytes::loadU32Le(b + 16)));
      }
    }
  }
  // Equal corners pass this test too. The given rectangle replaces the frame read from the record,
  // while rec.rect keeps the stored one; localRect comes after so that it follows the final frame.
  if (a.rect.x2 >= a.rect.x1 && a.rect.y2 >= a.rect.y1) frame = a.rect;  // a frame the factory sized
  localRect = VRect(0, 0, frame.width(), frame.height());
  logCall("new " + className);
}

RecordingCmpt::~RecordingCmpt() {
  --aliveCount;
  logCall("delete");
}

VUxWidget* RecordingCmpt::make(const VCmptArgs& a) { return new RecordingCmpt(a); }

void RecordingCmpt::registerAs(int32_t type, VCmptInstall install) {
  VCmptFactory::Row row;
  row.type = type;
  row.make = &RecordingCmpt::make;
  row.install = install;
  row.ops.scalePart = scalePartOf;
  row.ops.hasVBrows = needsVBarOf;
  row.ops.remodifyVects = remodifyOf;
  row.ops.formPrm = formWordOf;
  VCmptFactory::registerRow(row);
}

void RecordingCmpt::registerFor(std::initializer_list<int32_t> types) {
  for (int32_t t : types) registerAs(t, VCmptFactory::tableInstall(t));
}

std::vector<std::string>& RecordingCmpt::log() { return callLog; }
void RecordingCmpt::note(const std::string& line) { callLog.push_back(line); }
// Leaves aliveCount alone and does not renumber living doubles, so ids can repeat if some outlive
// the reset.
void RecordingCmpt::resetLog() {
  callLog.clear();
  nextId = 0;
}
int RecordingCmpt::alive() { return aliveCount; }

void RecordingCmpt::logCall(const std::string& op) const { callLog.push_back(std::to_string(id) + " " + op); }

void RecordingCmpt::initObjMem() {
  logCall("initObjMem");
  const int w = std::max(frame.width(), 0);
  const int h = std::max(frame.height(), 0);
  // A second call with an unchanged frame size keeps the memory and its pixels; an empty frame
  // allocates nothing.
  if (w > 0 && h > 0 && (memory.width() != w || memory.height() != h)) memory.init(w, h, 16);
}

void RecordingCmpt::display() {
  logCall("display");
  for (int y = 0; y < memory.height(); ++y)
    for (int x = 0; x < memory.width(); ++x) memory.setMemPixel(x, y, rec.color);
}

int RecordingCmpt::scaning() {
  ++scans;
  logCall("scaning");
  flags |= scanSetsFlags;
  scanSetsFlags = 0;
  return scanResult;
}

// One call logs two lines, for id 3 "3 update" and then "3 display", because display logs itself.
void RecordingCmpt::update() {
  ++updates;
  logCall("update");
  display();
}

// Copies the double's own memory to its frame position, clipping pixel by pixel: with frame.x1 =
// -2, columns 0 and 1 are skipped and column 2 lands in target column 0. It writes no log line.
void RecordingCmpt::paint(VUxWidget* target) {
  if (target == nullptr || !isShown()) return;
  VMemory& dst = target->memory;
  for (int y = 0; y < memory.height(); ++y) {
    const int ty = frame.y1 + y;
    if (ty < 0 || ty >= dst.height()) continue;
    for (int x = 0; x < memory.width(); ++x) {
      const int tx = frame.x1 + x;
      if (tx >= 0 && tx < dst.width()) dst.setMemPixel(tx, ty, memory.getMemPixel(x, y));
    }
  }
}

const VRect* RecordingCmpt::getDirtyRect(int i) const {
  return i >= 0 && i < static_cast<int>(dirty.size()) ? &dirty[static_cast<size_t>(i)] : nullptr;
}

int RecordingCmpt::dealButtonDown() {
  ++presses;
  logCall("press");
  return rec.pressResult;
}

int RecordingCmpt::dealDblClick() {
  logCall("dblclick");
  return rec.pressResult;
}

int RecordingCmpt::key(const char* op) {
  logCall(op);
  return keyResult;
}

int RecordingCmpt::wheel(int n) {
  logCall("wheel " + std::to_string(n));
  return wheelResult;
}

int RecordingCmpt::hotRects(VRect* out) const {
  const int n = static_cast<int>(std::min<size_t>(hot.size(), 4));
  for (int i = 0; i < n; ++i) out[i] = hot[static_cast<size_t>(i)];
  return n;
}

int RecordingCmpt::offsetPlcAddr(int offset) {
  logCall("offsetPlcAddr " + std::to_string(offset));
  for (VCommParts& r : refs) r.offsetPlcAddr(offset);
  return 1;
}

int RecordingCmpt::canOffsetReg() const {
  logCall("canOffsetReg");
  return canOffset;
}

int RecordingCmpt::doOffsetReg() {
  logCall("doOffsetReg");
  flags &= ~(kAddrChanged | kChangedInBuf);
  return 1;
}

int RecordingCmpt::swLibText() {
  logCall("swLibText");
  return 1;
}

int RecordingCmpt::getCommServerID(unsigned int* ids) {
  // The caller's array has room for kMaxIdsPerCmp ids; references beyond
  // stay unmarked, so they are never bound.
  int n = 0;
  // n is both the result and the write position: if the first reference returns 1 and the second
  // 0, the third writes at ids + 1.
  for (VCommParts& r : refs) {
    if (n >= VWinCommBuf::kMaxIdsPerCmp) break;
    n += r.markForBinding(ids + n);
  }
  return n;
}

void RecordingCmpt::setWinComBufIndex(VWinCommBuf* groups, int n) {
  for (VCommParts& r : refs) r.setWinComBufIndex(groups, n);
}

void RecordingCmpt::insertSeqNd(VListHead* list) {
  logCall("insertSeqNd " + std::to_string(rec.entrySeq));
  linkInputSorted(list);
}

}  // namespace testkit
