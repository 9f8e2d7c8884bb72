/*
 * Assembles a file image in memory: a 12-byte header, a table of 16 bytes per item, then the
 * items' data back to back. Sizes, offsets and the count are worked out when bytes runs, unless an
 * override is set for them.
 */
#include "testkit/SoexBuilder.h"

#include <fstream>
#include <iterator>

namespace testkit {

namespace {

// Lowest byte first: 0x0102 becomes 02 01 00 00.
void putU32(SoexBuilder::Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

SoexBuilder& SoexBuilder::add(uint32_t type, uint32_t version, Bytes data) {
  items_.push_back({type, version, std::move(data), std::nullopt, std::nullopt});
  return *this;
}

bool SoexBuilder::addFile(uint32_t type, uint32_t version, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  add(type, version, std::move(data));
  return true;
}

SoexBuilder& SoexBuilder::itemSize(size_t i, uint32_t size) {
  // Changes the table entry alone; the data stays as added, and an index out of range is ignored.
  if (i < items_.size()) items_[i].size = size;
  return *this;
}

SoexBuilder& SoexBuilder::itemOffset(size_t i, uint32_t offset) {
  if (i < items_.size()) items_[i].offset = offset;
  return *this;
}

uint32_t SoexBuilder::offsetOf(size_t i) const {
  // With items of 5 and 3 bytes the table ends at 12 + 32 = 44, so item 0 starts at 44 and item 1
  // at 49.
  uint64_t at = 12 + 16 * static_cast<uint64_t>(items_.size());
  for (size_t k = 0; k < i && k < items_.size(); ++k) at += items_[k].data.size();
  return static_cast<uint32_t>(at);
}

SoexBuilder::Bytes SoexBuilder::bytes() const {
  Bytes b = {'S', 'O', 'E', 'X'};
  putU32(b, version_);
  putU32(b, count_.value_or(static_cast<uint32_t>(items_.size())));
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    putU32(b, it.type);
    putU32(b, it.version);
    putU32(b, it.size.value_or(static_cast<uint32_t>(it.data.size())));
    putU32(b, it.offset.value_or(offsetOf(i)));
  }
  for (const Item& it : items_) b.insert(b.end(), it.data.begin(), it.data.end());
  return b;
}

bool SoexBuilder::write(const std::string& path) const {
  const Bytes b = bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // The flush brings out late write errors; a file that did not open gives false too.
  return static_cast<bool>(out.flush());
}

}  // namespace testkit
