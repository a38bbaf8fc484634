// FILETIME's scale: 100-nanosecond ticks since 1601-01-01 00:00 UTC.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr std::int64_t kFileTimeEpochToUnixEpoch = 11'644'473'600;  // seconds from 1601 to 1970

}  // namespace platform
