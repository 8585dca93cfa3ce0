#pragma once
// The sample folder a newcomer's first start opens: camera-style photos with Exif (one without a
// thumbnail), a sound memo beside one of them, a lone sound and an annotated document, all made by
// the program's own writers from pictures and a tone drawn in code. Also the programs' icons.

#include <QImage>

#include <string>

namespace kv {

class CSampleFolder {
public:
    // Writes the folder when it does not exist yet (into a temporary folder beside it, renamed into
    // place when complete, so an interrupted run leaves no half sample). `exporterPattern` names the
    // exporter plug-ins ("<install>/Exporter/*.epl"). True when the folder exists afterwards.
    static bool WriteIfMissing(const std::string& folder, const std::string& exporterPattern,
                               std::string* error = nullptr);
    // Stores the folder as the browser's last folder ("ScanFolder") in the user's settings, only
    // when they name none; true when it was stored.
    static bool RememberIfNoFolder(const std::string& folder);
    // The program's icon (reader: the reader's) at size x size pixels.
    static QImage DrawIcon(int size, bool reader);
};

}  // namespace kv
