/*
 * Loads one image file into a CRawImage, either straight through the importer plug-ins or inside a
 * modal progress dialog, and reports success as a bool.
 */
#include "annotation/editors/ano_image_file.h"

#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "dialogs/image_load_progress_dlog.h"
#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "ui/message_box.h"

#include <QFileInfo>

namespace kv {

bool LoadAnoImageFile(QWidget* owner, const std::string& path, CRawImage& image, int progressOption,
                      bool loadDirectly) {
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        return false;
    }
    // The direct way needs no owner window, and this function shows no message when it fails.
    if (loadDirectly) {
        CImageImporter importer(JoinPath(JoinPath(GetInstallFolder(), "Importer"), "*.ipl"));
        importer.SetOptionFlag(progressOption != 0);
        return importer.LoadRawImage(path, image);
    }
    CImageLoadProgressDlog dialog(owner, 913, GetInstallFolder(), false, progressOption != 0, path, image, 0,
                                  true, true);
    if (dialog.DoModal() == fw::IDOK) {
        return true;
    }
    // A zero id means the dialog has nothing to report, so the caller gets false without a
    // message.
    if (const int message = dialog.FailureMessageId(); message != 0) {
        ShowMessageId(message);
    }
    return false;
}

}  // namespace kv
