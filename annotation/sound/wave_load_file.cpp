#include "annotation/sound/wave_load_file.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "base/res_text.h"
#include "ui/message_box.h"

namespace kv {

namespace {

// A file that cannot be opened empties the wave silently; one that opens but does not read as a
// sound shows `unreadable`.
bool ReadWaveFile(CWave& wave, const QString& path, const QString& unreadable) {
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        wave.ClearBlocks();
        return false;
    }
    probe.close();
    if (!wave.LoadFile(QFile::encodeName(path).toStdString())) {
        ShowMessageText(unreadable);
        return false;
    }
    return true;
}

}  // namespace

bool LoadWaveFile(CWave& wave, const QString& path, QWidget* owner) {
    QString chosen = path;
    if (chosen.isEmpty()) {
        QFileDialog dialog(owner);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Extensions match in any case.
        dialog.setNameFilters(
            {QStringLiteral("Wave files (*.[Ww][Aa][Vv])"), QStringLiteral("All files (*)")});
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return false;
        }
        chosen = dialog.selectedFiles().constFirst();
    }
    return ReadWaveFile(wave, chosen, ResText(kIdsWaveUnreadable));
}

QString SoundFileMessage(int stringId, const QString& path) {
    return QFileInfo(path).fileName() + QLatin1Char('\n') + ResText(static_cast<unsigned>(stringId));
}

bool PlayWaveFile(CWave& wave, const QString& path, CWaveListener* listener) {
    wave.Stop();
    if (!ReadWaveFile(wave, path, SoundFileMessage(kIdsWaveUnreadable, path))) {
        return false;
    }
    // A sound without samples has nothing to play and nothing to report.
    if (!wave.Play(nullptr, listener) && wave.GetSampleCount() > 0) {
        ShowMessageText(SoundFileMessage(kIdsWaveUnplayable, path));
        return false;
    }
    return true;
}

}  // namespace kv
