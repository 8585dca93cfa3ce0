#include "annotation/sound/wave_load_file.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "resources/string_table.h"
#include "ui/message_box.h"

namespace kv {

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
    QFile probe(chosen);
    if (!probe.open(QIODevice::ReadOnly)) {
        wave.ClearBlocks();
        return false;
    }
    probe.close();
    if (!wave.LoadFile(QFile::encodeName(chosen).toStdString())) {
        ShowMessageId(kIdsWaveUnreadable);
        return false;
    }
    return true;
}

QString SoundFileMessage(int stringId, const QString& path) {
    return QFileInfo(path).fileName() + QLatin1Char('\n') +
           QString::fromStdString(LoadResString(static_cast<unsigned>(stringId)));
}

bool PlayWaveFile(CWave& wave, const QString& path, CWaveListener* listener) {
    wave.Stop();
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        wave.ClearBlocks();
        return false;
    }
    probe.close();
    if (!wave.LoadFile(QFile::encodeName(path).toStdString())) {
        ShowMessageText(SoundFileMessage(kIdsWaveUnreadable, path));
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
