/*
 * Works the day out from local time on each call, unless a nonzero fixed day is held.
 */
#include "runtime/clock.h"

#include <ctime>

#include "runtime/types.h"

namespace rt {
namespace {
std::int32_t g_fixed = 0;
}

std::int32_t today() {
  if (g_fixed != 0) return g_fixed;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0.
  return dates::day_number(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void set_today(std::int32_t day_number) { g_fixed = day_number; }
}  // namespace rt
