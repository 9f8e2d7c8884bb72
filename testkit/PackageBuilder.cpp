/*
 * Assembles a package in one growing byte buffer: fixed-size tables are reserved as zeros,
 * contents are appended behind them, and the tables are then patched with sizes and absolute
 * offsets. One routine does this both for the bytes and for the layout, so the two agree as long
 * as the builder is not changed in between. Projects and items are kept in the order they were
 * given.
 */
#include "testkit/PackageBuilder.h"

#include <utility>

namespace testkit {

namespace {

using Bytes = PackageBuilder::Bytes;

void u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void append(Bytes& b, const Bytes& data) { b.insert(b.end(), data.begin(), data.end()); }

uint32_t at32(size_t v) { return static_cast<uint32_t>(v); }

}  // namespace

size_t PackageBuilder::addProject(Project p) {
  projects_.push_back(std::move(p));
  return projects_.size() - 1;
}

void PackageBuilder::setExtension(uint32_t version, std::vector<Item> items) {
  extVersion_ = version;
  items_ = std::move(items);
}

// Patches in place and does not grow the buffer: bytes past the end are dropped, so a write at
// size - 2 stores just the two low bytes.
void PackageBuilder::putU32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Bytes past the end count as zero, so a read from a truncated package still returns a value.
uint32_t PackageBuilder::getU32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < b.size(); ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

Bytes PackageBuilder::build() const { return write(nullptr); }

PackageBuilder::Layout PackageBuilder::layout() const {
  Layout l;
  write(&l);
  return l;
}

Bytes PackageBuilder::write(Layout* out) const {
  Layout l;
  Bytes b;
  const size_t n = projects_.size();
  u32(b, at32(n));
  // With two projects the directory ends at 4 + 2 * 12 = 28, where the next part begins.
  b.resize(4 + kDirEntrySize * n);  // filled below
  if (extVersion_) {
    l.extension = b.size();
    for (char c : std::string("PKGEXT")) b.push_back(static_cast<unsigned char>(c));
    u32(b, *extVersion_);
    u32(b, at32(items_.size()));
    l.items = b.size();
    b.resize(b.size() + kItemSize * items_.size());  // filled below
  }
  for (size_t i = 0; i < n; ++i) {
    const Project& p = projects_[i];
    ProjectLayout pl;
    pl.dirEntry = 4 + kDirEntrySize * i;
    pl.description = b.size();
    b.insert(b.end(), p.description.begin(), p.description.end());
    // A directory entry holds the description's size, its offset and the record's offset, in that
    // order.
    putU32(b, pl.dirEntry, at32(p.description.size()));
    putU32(b, pl.dirEntry + 4, at32(pl.description));
    pl.record = b.size();
    putU32(b, pl.dirEntry + 8, at32(pl.record));
    b.resize(b.size() + kRecordSize);
    pl.segment = b.size();
    putU32(b, pl.record, at32(pl.segment));
    putU32(b, pl.record + 4, at32(pl.description));
    b.resize(b.size() + kParamSegSize);
    // The cut at 8 bytes protects the size and offset of the HMI member, which start at segment
    // byte 8.
    for (size_t k = 0; k < p.header.size() && k < 8; ++k) b[pl.segment + k] = p.header[k];
    // All three row tables are reserved before a member is appended, so they lie back to back and
    // their offsets are final here.
    pl.driverRows = b.size();
    b.resize(b.size() + kDriverRowSize * p.drivers.size());
    pl.macroRows = b.size();
    b.resize(b.size() + kMacroRowSize * p.macros.size());
    pl.fontRows = b.size();
    b.resize(b.size() + kFontRowSize * p.fonts.size());
    const size_t seg = pl.segment;
    putU32(b, seg + 96, at32(p.drivers.size()));
    putU32(b, seg + 100, at32(pl.driverRows));
    putU32(b, seg + 104, at32(p.macros.size()));
    putU32(b, seg + 108, at32(pl.macroRows));
    putU32(b, seg + 132, at32(p.fonts.size()));
    putU32(b, seg + 136, at32(pl.fontRows));
    // Each member: its size and offset at the given places.
    const auto member = [&b](const Bytes& data, size_t sizeAt, size_t offsetAt) {
      putU32(b, sizeAt, at32(data.size()));
      // The offset must be taken before the append, while the buffer's end is still the member's
      // first byte.
      putU32(b, offsetAt, at32(b.size()));
      append(b, data);
    };
    for (size_t k = 0; k < p.drivers.size(); ++k) {
      const size_t row = pl.driverRows + kDriverRowSize * k;
      putU32(b, row, p.drivers[k].port);
      // Bytes 4..7 of a driver row stay zero.
      member(p.drivers[k].driver, row + 8, row + 12);
      member(p.drivers[k].simulator, row + 16, row + 20);
    }
    for (size_t k = 0; k < p.macros.size(); ++k) {
      const size_t row = pl.macroRows + kMacroRowSize * k;
      putU32(b, row, p.macros[k].number);
      member(p.macros[k].data, row + 4, row + 8);
    }
    member(p.lptDrv, seg + 116, seg + 120);
    member(p.uncompile, seg + 124, seg + 128);
    for (size_t k = 0; k < p.fonts.size(); ++k) {
      const size_t row = pl.fontRows + kFontRowSize * k;
      putU32(b, row, p.fonts[k].number);
      member(p.fonts[k].data, row + 4, row + 8);
    }
    // Without this library the offset is zero too, whereas other empty members still get the
    // current end of the buffer as offset.
    if (p.freetype.empty()) {
      putU32(b, seg + 140, 0);
      putU32(b, seg + 144, 0);
    } else {
      member(p.freetype, seg + 140, seg + 144);
    }
    pl.hmi = b.size();
    member(p.hmi, seg + 8, seg + 12);
    l.projects.push_back(pl);
  }
  // Item data follows the last project. Items are set together with the extension version, so this
  // loop has nothing to do when no item table was reserved.
  for (size_t k = 0; k < items_.size(); ++k) {
    const size_t item = l.items + kItemSize * k;
    putU32(b, item, items_[k].type);
    putU32(b, item + 4, items_[k].version);
    l.itemData.push_back(b.size());
    putU32(b, item + 8, at32(items_[k].data.size()));
    putU32(b, item + 12, at32(b.size()));
    append(b, items_[k].data);
  }
  l.size = b.size();
  if (out) *out = std::move(l);
  return b;
}

}  // namespace testkit
