// Today's date from the system clock, as a day number. Tests fix it.
#pragma once

#include <cstdint>

namespace rt {
std::int32_t today();
// Tests: 0 restores the system clock.
void set_today(std::int32_t day_number);
}  // namespace rt
