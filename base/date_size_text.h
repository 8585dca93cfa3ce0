// Size and date texts of the information panes and image-information rows.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

// "%d B" below 1024 bytes, "%d KB" below 1 MB, else "%.1f MB" of the whole kilobytes
// (numbers in the C locale).
std::string FormatByteSize(std::int64_t size);
// The same with a leading blank and parentheses: " (1 KB)".
std::string FormatSizeSuffix(std::int64_t size);
// The file's last-write time in local time as "YYYY/MM/DD hh:mm:ss"; empty for a missing file.
std::string FormatFileTime(const std::string& path);
// Date in the user's short date format and time in the user's time format, joined by one blank
// when both are asked; empty for an invalid date-time.
std::string FormatDateTime(const QDateTime& time, bool withDate, bool withTime);
std::string FormatDateTimeParts(int year, int month, int day, int hour, int minute, int second);
// The current local time in whole seconds.
QDateTime GetCurrentSystemTime();
// Tests fix the clock GetCurrentSystemTime reads; an empty function restores the real one.
void SetSystemTimeSource(std::function<QDateTime()> source);

}  // namespace kv
