// The per-model thread tables: which board models have a touch controller
// and which a keypad.
#include <array>

#include "screen/VUxHmiScr.h"

namespace {

// The bodies come from the input code, registered at start-up; without one
// the thread ends at once.
void* touchEntry(void* arg) {
  const VThreadBody body = VUxHmiScr::hooks().touchThread;
  return body != nullptr ? body(arg) : nullptr;
}

void* keyEntry(void* arg) {
  const VThreadBody body = VUxHmiScr::hooks().keyThread;
  return body != nullptr ? body(arg) : nullptr;
}

constexpr bool hasTouch(int m) {
  return m <= 31 || (m >= 36 && m <= 51) || (m >= 56 && m <= 71) || (m >= 76 && m <= 169);
}

constexpr bool hasKeys(int m) {
  switch (m) {
    case 26:
    case 44:
    case 46:
    case 52:
    case 64:
    case 66:
    case 84:
    case 86: return true;
    default: return (m >= 32 && m <= 35) || (m >= 230 && m <= 237);
  }
}

template <bool (*Has)(int)>
constexpr std::array<VThreadBody, 256> makeTable(VThreadBody body) {
  std::array<VThreadBody, 256> t{};
  for (int m = 0; m < 256; ++m) t[static_cast<size_t>(m)] = Has(m) ? body : nullptr;
  return t;
}

constexpr std::array<VThreadBody, 256> kTouch = makeTable<hasTouch>(touchEntry);
constexpr std::array<VThreadBody, 256> kKeys = makeTable<hasKeys>(keyEntry);

}  // namespace

const VThreadBody* const TouchThreadFuncs = kTouch.data();
const VThreadBody* const KeyThreadFuncs = kKeys.data();
