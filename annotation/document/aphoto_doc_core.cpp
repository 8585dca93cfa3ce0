/*
 * Answers the document's file questions from plain paths and strings: it classifies a path,
 * proposes a name for a save, writes the body to disk and places two images side by side. Strings
 * come in and go out as UTF-8 and are handled as QString in between. The one piece of shared state
 * is the write hook, which SavePhotoDocFile looks up at each save.
 */
#include "annotation/document/aphoto_doc_core.h"

#include "base/atomic_target.h"
#include "base/error_texts.h"
#include "base/path_helpers.h"
#include "base/text_helpers.h"
#include "platform/cp932.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

namespace kv {
namespace {

SaveWriteHook& WriteHook() {
    static SaveWriteHook hook;
    return hook;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

bool IsPvnFile(const std::string& path) {
    return QFileInfo(Q(path)).suffix().compare(QLatin1String("pvn"), Qt::CaseInsensitive) == 0;
}

bool IsCameraAnnotationFile(const std::string& path) {
    const QFileInfo info(Q(path));
    if (info.suffix().compare(QLatin1String("TXT"), Qt::CaseInsensitive) != 0)
        return false;
    const QString title = info.completeBaseName();
    if (!title.toUpper().startsWith(QLatin1String("ANN")))
        return false;
    // The file "ANN0001/ann0001.txt" passes; the same file in a folder named "X" does not.
    return info.dir().dirName().compare(title, Qt::CaseInsensitive) == 0;
}

int MatchAnoDocType(const std::string& path) {
    static const char* const kNative[] = {"PVN", "JPG", "JPEG", "JPE", "BMP", "TIF", "TIFF"};
    const QString suffix = QFileInfo(Q(path)).suffix().toUpper();
    for (const char* ext : kNative)
        if (suffix == QLatin1String(ext))
            return 4;
    return 3;
}

std::string ToCp932Storable(const std::string& utf8) {
    std::string out;
    const QString text = Q(utf8);
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is converted as one piece, so a character outside the basic plane
        // becomes one "?" and not two. The loop's own increment covers the first unit, and the
        // line after next skips the second.
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const std::string ch = text.mid(i, n).toStdString();
        i += n - 1;
        try {
            Utf8ToCp932(ch);
            out += ch;
        } catch (const TextEncodingError&) {
            out += '?';
        }
    }
    return out;
}

std::string DocTitleFromFile(const std::string& path) {
    std::string title = ToCp932Storable(QFileInfo(Q(path)).completeBaseName().toStdString());
    TruncateToCharCount(title, 64);
    return title;
}

std::string ProposeSaveName(const SaveProposal& p) {
    QString name = Q(p.docPath);
    if (name.isEmpty() && p.replace) {
        QString title = Q(p.docTitle);
        // Cuts at the first colon or slash, so the title "a:b" proposes "a.pvn".
        const int cut = title.indexOf(QRegularExpression(QStringLiteral("[:/\\\\]")));
        if (cut >= 0)
            title.truncate(cut);
        name = title + QStringLiteral(".pvn");
    }
    if (!p.paneTitle.empty()) {
        const QFileInfo info(name);
        QString folder = name.contains(QLatin1Char('/')) ? info.path() : QString();
        // A pane title that cannot be a file name leaves a wildcard in the document's folder. A
        // usable one replaces just the file part: "/a/x.pvn" with the title "n" becomes
        // "/a/n.pvn".
        if (ContainsInvalidFileNameChar(p.paneTitle)) {
            name = folder.isEmpty() ? QStringLiteral("*.pvn") : folder + QStringLiteral("/*.pvn");
        } else {
            if (folder.isEmpty() && !p.sourceImagePath.empty())
                folder = QFileInfo(Q(p.sourceImagePath)).path();
            const QString file = Q(p.paneTitle) + QStringLiteral(".pvn");
            name = folder.isEmpty() ? file : folder + QLatin1Char('/') + file;
        }
    }
    return name.toStdString();
}

void SetSaveWriteHook(SaveWriteHook hook) {
    WriteHook() = std::move(hook);
}

bool SavePhotoDocFile(const PhotoDocBody& body, const std::string& path, std::string* error) {
    if (error)
        error->clear();
    std::vector<uint8_t> bytes;
    if (!body.Store(bytes)) {
        return false;  // nothing the system refused: the caller's own message says it all
    }
    const auto fail = [error](int code) {
        if (error && code != 0)
            *error = SystemErrorText(code);
        return false;
    };
    CAtomicTarget target;
    // Cleared before each step so that a failure which sets no errno is not reported with a stale
    // reason; a code of 0 leaves the error text empty.
    errno = 0;
    if (!target.Open(path))
        return fail(errno);
    errno = 0;
    const bool written = WriteHook() ? WriteHook()(target, bytes) : target.Write(bytes.data(), bytes.size());
    if (!written || !target.Commit()) {
        // Taken before Abandon, whose own system calls could overwrite errno.
        const int code = errno;
        target.Abandon();
        return fail(code);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

CompositionLayout ComputeComposition(QSize main, QSize parent) {
    CompositionLayout l;
    int wm = main.width(), hm = main.height(), wp = parent.width(), hp = parent.height();
    // Both images get a column as wide as the wider one, with a tenth of that as the gap. Main
    // 3000x2000 and parent 1000x1500 give c = 3000, g = 300 and t = 6300, over the limit. Scaling
    // by 3840 / 6300 makes them 1828x1219 and 609x914, and the total 3838x1219. At least one width
    // must be above zero, because t is the divisor.
    int c = std::max(wm, wp), h = std::max(hm, hp), g = c / 10, t = 2 * c + g;
    if (t < 8 || t > 3840 || h < 8 || h > 3840) {
        const int64_t oldWm = wm;
        wm = static_cast<int>(int64_t(wm) * 3840 / t);
        hm = static_cast<int>(int64_t(hm) * 3840 / t);
        wp = static_cast<int>(int64_t(wp) * 3840 / t);
        hp = static_cast<int>(int64_t(hp) * 3840 / t);
        l.scaleFrom = static_cast<int>(oldWm);
        l.scaleTo = wm;
        c = std::max(wm, wp);
        h = std::max(hm, hp);
        g = c / 10;
        t = 2 * c + g;
    }
    l.total = QSize(t, h);
    l.mainRect = QRect((c - wm) / 2, (h - hm) / 2, wm, hm);
    l.parentRect = QRect(c + g + (c - wp) / 2, (h - hp) / 2, wp, hp);
    return l;
}

}  // namespace kv
