/*
 * Maps Windows time calls onto the C library. _time64 and CTime::Format read the clock and format
 * it in the local zone. FileTimeToSystemTime turns FILETIME ticks into UTC calendar fields, and
 * SystemTimeToTzSpecificLocalTime moves those fields into the process's current zone. Text crosses
 * between UTF-16 and UTF-8 on both sides of strftime.
 */
#include "platform/time.h"

#include <ctime>
#include <string>

#include "kernel/file_time.h"
#include "kernel/unicode.h"

__time64_t _time64(__time64_t* timer)
{
    // Only whole seconds are kept, and the same value is both stored through timer, when one is
    // given, and returned.
    const __time64_t now = static_cast<__time64_t>(std::time(nullptr));
    if (timer) *timer = now;
    return now;
}

CString CTime::Format(LPCWSTR pattern) const
{
    const std::time_t time = static_cast<std::time_t>(m_time);
    std::tm local{};
    // A null pattern, or a time that localtime_r cannot express, gives an empty string.
    if (!pattern || !localtime_r(&time, &local)) return {};
    const std::string format = platform::Utf16ToUtf8(pattern);
    std::string out(128, '\0');
    std::size_t n = 0;
    // strftime returns 0 when the buffer is too small, so the buffer doubles from 128 up to 4096
    // characters. A result still 0 at 4096, or a format that really produces nothing, ends as an
    // empty string, and an empty format stops at once.
    while ((n = std::strftime(out.data(), out.size(), format.c_str(), &local)) == 0 && out.size() < 4096 && !format.empty())
        out.resize(out.size() * 2);
    out.resize(n);
    return CString(platform::Utf8ToUtf16(out));
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime)
{
    if (!fileTime || !systemTime) return FALSE;
    // A value with its top bit set reads as negative here and is refused.
    const std::int64_t ticks = (static_cast<std::int64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    if (ticks < 0) return FALSE;
    // The seconds are moved from the FILETIME epoch to the Unix epoch for gmtime_r. The
    // milliseconds come from the leftover ticks: with FILETIME's 100-nanosecond ticks, 10,000
    // ticks make a millisecond, so a remainder of 5,000,000 ticks gives 500.
    const std::time_t seconds = static_cast<std::time_t>(ticks / platform::kFileTimeTicksPerSecond - platform::kFileTimeEpochToUnixEpoch);
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc)) return FALSE;
    *systemTime = {static_cast<WORD>(utc.tm_year + 1900), static_cast<WORD>(utc.tm_mon + 1), static_cast<WORD>(utc.tm_wday),
                   static_cast<WORD>(utc.tm_mday),        static_cast<WORD>(utc.tm_hour),    static_cast<WORD>(utc.tm_min),
                   static_cast<WORD>(utc.tm_sec),         static_cast<WORD>((ticks % platform::kFileTimeTicksPerSecond) / 10'000)};
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     SYSTEMTIME* localTime)
{
    if (timeZone || !universalTime || !localTime) return FALSE;  // only the current zone is known here
    std::tm utc{};
    utc.tm_year = universalTime->wYear - 1900;
    utc.tm_mon = universalTime->wMonth - 1;
    utc.tm_mday = universalTime->wDay;
    utc.tm_hour = universalTime->wHour;
    utc.tm_min = universalTime->wMinute;
    utc.tm_sec = universalTime->wSecond;
    // The day of week in the input is ignored. timegm reads the fields as UTC, localtime_r applies
    // the process's zone and supplies the day of week, and the milliseconds pass through
    // unchanged.
    const std::time_t seconds = timegm(&utc);
    std::tm local{};
    if (seconds == static_cast<std::time_t>(-1) || !localtime_r(&seconds, &local)) return FALSE;
    *localTime = {static_cast<WORD>(local.tm_year + 1900), static_cast<WORD>(local.tm_mon + 1),
                  static_cast<WORD>(local.tm_wday),        static_cast<WORD>(local.tm_mday),
                  static_cast<WORD>(local.tm_hour),        static_cast<WORD>(local.tm_min),
                  static_cast<WORD>(local.tm_sec),         universalTime->wMilliseconds};
    return TRUE;
}
