// Values that differ between the current and the older build.
#pragma once
#include <cstdint>

#ifndef PANEL_SECOND_BUILD
#define PANEL_SECOND_BUILD 0
#endif

namespace build_const {
inline constexpr bool kSecondBuild = PANEL_SECOND_BUILD != 0;

// Shared register segment: total size and information-area size.
inline constexpr uint32_t kShmSizeCurrent = 25646;
inline constexpr uint32_t kShmInfoSizeCurrent = 4360;
inline constexpr uint32_t kShmSizeOlder = 21550;
inline constexpr uint32_t kShmInfoSizeOlder = 264;
inline constexpr uint32_t kShmSize = kSecondBuild ? kShmSizeOlder : kShmSizeCurrent;
inline constexpr uint32_t kShmInfoSize = kSecondBuild ? kShmInfoSizeOlder : kShmInfoSizeCurrent;

// Connection slots of a station entry of the communication-server link.
inline constexpr int kLinkSlotsCurrent = 9;
inline constexpr int kLinkSlotsOlder = 8;
inline constexpr int kLinkSlots = kSecondBuild ? kLinkSlotsOlder : kLinkSlotsCurrent;
}  // namespace build_const
