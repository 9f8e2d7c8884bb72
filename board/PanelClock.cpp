/*
 * Converts panel time to UTC fields and back.
 */
#include "board/PanelClock.h"

namespace board {

std::tm panelTm() {
  const time_t t = panelTime();
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

time_t panelTimeFromTm(const std::tm& tm) {
  // timegm may normalise the fields it is given.
  std::tm copy = tm;
  return timegm(&copy);
}

}  // namespace board
