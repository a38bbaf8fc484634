// Time: CTime, _time64, file times and calendar times.
#pragma once

#include "platform/strings.h"
#include "platform/types.h"

using __time64_t = std::int64_t;

// Seconds since 1970-01-01 00:00 UTC; also stored through timer when it is not null.
__time64_t _time64(__time64_t* timer);

class CTime {
public:
    CTime() = default;
    explicit CTime(__time64_t time) : m_time(time) {}
    static CTime GetCurrentTime() { return CTime(_time64(nullptr)); }

    __time64_t GetTime() const { return m_time; }
    // The local time, formatted with strftime's conversions (%Y %m %d %H %M %S ...).
    CString Format(LPCWSTR pattern) const;

private:
    __time64_t m_time = 0;
};

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct TIME_ZONE_INFORMATION;

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// With no time zone given: the local time zone's rules in force on that date.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     SYSTEMTIME* localTime);
