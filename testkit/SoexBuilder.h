// Driver containers ("SOEX" files): a header, the item table and the members
// in the order added, each item's offset filled in; and the damage the tests
// need (a count other than the items, an item's size or offset moved).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

class SoexBuilder {
 public:
  using Bytes = std::vector<uint8_t>;

  // Item types the panel unpacks.
  static constexpr uint32_t kPlugin = 17, kMpi = 18, kFbserver = 19, kCanopen = 20, kKvor = 21;

  SoexBuilder& version(uint32_t v) {
    version_ = v;
    return *this;
  }
  // One item: its member is data.
  SoexBuilder& add(uint32_t type, uint32_t version, Bytes data);
  // The member is the file's content; false (nothing added) when it does not read.
  bool addFile(uint32_t type, uint32_t version, const std::string& path);

  // Damage: the header's count word; item i's size or offset as given
  // instead of its member's.
  SoexBuilder& count(uint32_t n) {
    count_ = n;
    return *this;
  }
  SoexBuilder& itemSize(size_t i, uint32_t size);
  SoexBuilder& itemOffset(size_t i, uint32_t offset);

  size_t items() const { return items_.size(); }
  // Where item i's member starts in bytes().
  uint32_t offsetOf(size_t i) const;
  Bytes bytes() const;
  // bytes() to the file (replaced); false when it cannot be written.
  bool write(const std::string& path) const;

 private:
  struct Item {
    uint32_t type, version;
    Bytes data;
    std::optional<uint32_t> size, offset;
  };
  uint32_t version_ = 1;
  std::optional<uint32_t> count_;
  std::vector<Item> items_;
};

}  // namespace testkit
