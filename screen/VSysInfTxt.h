// The project's own texts for the status codes: an optional "sitx" record
// (tag, u32 flags, u32 count, u32 kind, count u32 text-record offsets, entry
// i for code i, 0 none). Bit 0 of flags enables the texts; kind 1 label,
// 2 library, 3 picture texts. A record with another tag, flags bit 0 clear,
// a count of 256 or more or an offset table outside the file gives an
// object without table; an entry whose offset does not lie in the file stays
// null.
#pragma once
#include <cstdint>

#include "core/heap/VUxGui.h"

class VText;

class VSysInfTxt : public VUxGui {
 public:
  static constexpr uint32_t kEnabled = 0x1;
  static constexpr uint32_t kMaxCount = 256;  // counts below this are read
  enum Kind : uint32_t { kLabel = 1, kLibrary = 2, kPicture = 3 };

  explicit VSysInfTxt(int offset);
  ~VSysInfTxt();
  VSysInfTxt(const VSysInfTxt&) = delete;
  VSysInfTxt& operator=(const VSysInfTxt&) = delete;

  // The text of a status code, or null (no table, texts not enabled, code
  // not below the count compared unsigned, or no text for the code).
  VText* getTxt(int code) const;

  uint32_t flags = 0;
  uint32_t count = 0;
  uint32_t kind = 0;
  VText** texts = nullptr;  // count entries from the runtime heap
};
