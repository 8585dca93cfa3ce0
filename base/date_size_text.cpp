/*
 * Builds the size and time texts. Byte sizes and file times use fixed patterns that are the same
 * for every user, while FormatDateTime follows the default QLocale. The current time passes
 * through a replaceable source, which SetSystemTimeSource and GetCurrentSystemTime share.
 */
#include "base/date_size_text.h"

#include <QLocale>

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kv {

// Divisions cut rather than round: 1535 bytes give "1 KB". From 1048576 on, whole kilobytes are
// divided once more, so 1572864 bytes are 1536 KB and give "1.5 MB".
std::string FormatByteSize(std::int64_t size) {
    char buf[64];
    if (size < 1024) {
        std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(size));
    } else if (size < 1048576) {
        std::snprintf(buf, sizeof buf, "%lld KB", static_cast<long long>(size / 1024));
    } else {
        // to_chars, unlike "%.1f", ignores the user's decimal comma.
        const double mb = static_cast<double>(size / 1024) / 1024.0;
        // to_chars writes no terminator. Four bytes are held back for " MB" and its NUL, which the
        // memcpy adds in one go.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 4, mb, std::chars_format::fixed, 1);
        std::memcpy(end, " MB", 4);
    }
    return buf;
}

std::string FormatSizeSuffix(std::int64_t size) {
    return " (" + FormatByteSize(size) + ")";
}

std::string FormatFileTime(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return {};
    }
    struct tm local;
    const time_t t = st.st_mtime;
    if (localtime_r(&t, &local) == nullptr) {
        return {};
    }
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 stand for January 2024.
    std::snprintf(buf, sizeof buf, "%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string FormatDateTime(const QDateTime& time, bool withDate, bool withTime) {
    if (!time.isValid()) {
        return {};
    }
    const QLocale locale;  // the user's locale unless the program set another
    QString date;
    QString clock;
    if (withDate) {
        date = locale.toString(time.date(), QLocale::ShortFormat);
    }
    if (withTime) {
        // The user's short time format with seconds added where it has none ("H:mm" gives
        // "H:mm:ss"), as the desktop's time format shows them; the long formats add a zone.
        QString format = locale.timeFormat(QLocale::ShortFormat);
        const qsizetype minutes = format.indexOf(QLatin1String("mm"));
        if (!format.contains(QLatin1String("ss")) && minutes >= 0) {
            // The seconds reuse the mark in front of the minutes: "HH.mm" becomes "HH.mm.ss", and
            // "h:mm AP" becomes "h:mm:ss AP". A colon serves when the minutes come first or follow
            // a letter.
            const QChar separator =
                minutes > 0 && !format.at(minutes - 1).isLetter() ? format.at(minutes - 1) : QLatin1Char(':');
            format.insert(minutes + 2, separator + QLatin1String("ss"));
        }
        clock = locale.toString(time.time(), format);
    }
    QString text = date;
    if (!date.isEmpty() && !clock.isEmpty()) {
        text += QLatin1Char(' ');
    }
    text += clock;
    return text.toStdString();
}

// A date that does not exist, such as month 13, makes the QDateTime invalid and the text empty.
std::string FormatDateTimeParts(int year, int month, int day, int hour, int minute, int second) {
    return FormatDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second)), true, true);
}

namespace {
// A static inside the function is built on first use, so the source can be set even while other
// static objects are being constructed. The reference lets the setter replace it.
std::function<QDateTime()>& TimeSource() {
    static std::function<QDateTime()> source;
    return source;
}
}  // namespace

void SetSystemTimeSource(std::function<QDateTime()> source) {
    TimeSource() = std::move(source);
}

QDateTime GetCurrentSystemTime() {
    // An empty std::function tests false and falls through to the real clock. A set source's value
    // is returned unchanged, without the cut to whole seconds below.
    if (TimeSource()) {
        return TimeSource()();
    }
    QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    now.setTime(QTime(t.hour(), t.minute(), t.second()));
    return now;
}

}  // namespace kv
