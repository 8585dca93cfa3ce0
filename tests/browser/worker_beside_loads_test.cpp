// The viewer and the annotation window load photos through their progress dialog while the
// browser's thumbnail worker goes on making thumbnails of a large folder: neither side may wait for
// the other for good, nor report into the other's dialog.
#include <QtTest>

#include "annotation/editors/ano_image_file.h"
#include "base/file_kinds.h"
#include "browser/file_list.h"
#include "browser/zel_main_view.h"
#include "browser_test_util.h"
#include "image/raw_image.h"
#include "platform/framework/application.h"
#include "test_panes.h"
#include "viewer/viewer_doc_template.h"

using namespace browser_test;

class WorkerBesideLoadsTest : public QObject {
    Q_OBJECT

    Install* install_ = nullptr;
    TestTree tree_;
    TestFunc func_;
    std::unique_ptr<CZelMainView> view_;
    std::string dir_;
    static constexpr int kPhotos = 200;

    // Queues every photo again once the worker is through, so it is busy for every load.
    void KeepWorkerBusy() {
        std::lock_guard lock(view_->ViewLock());
        std::vector<int32_t>& queue = view_->Worker().Queue();
        if (queue.empty())
            for (int i = 0; i < GetFileItemCount(); ++i) queue.push_back(i);
    }
    // How many thumbnails have been stored so far: every store bumps its item's stamp.
    uint64_t ThumbnailsStored() {
        std::lock_guard lock(view_->ViewLock());
        uint64_t stored = 0;
        for (int i = 0; i < GetFileItemCount(); ++i) stored += GetFileItem(i, false)->ThumbnailStamp();
        return stored;
    }
    std::string Photo(int n) const { return dir_ + "/p" + std::to_string(n % kPhotos) + ".jpg"; }

private slots:
    void initTestCase() {
        install_ = new Install("beside");
        kv::RegisterClipboardFormats();
        InitFileList();
        fw::SetMessageBoxHook([](const fw::MessageBoxRequest& r) {
            qWarning("unexpected message: %s", qPrintable(r.text));
            return int(fw::IDOK);
        });
        dir_ = Out("beside_photos");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // No Exif thumbnail: every thumbnail is decoded by the JPEG importer, which reports progress.
        Sh("convert -size 1600x1200 gradient:red-blue -quality 90 " + Q(dir_ + "/p0.jpg"));
        QVERIFY(fs::file_size(dir_ + "/p0.jpg") > 0);
        for (int i = 1; i < kPhotos; ++i) fs::copy_file(dir_ + "/p0.jpg", Photo(i));

        view_ = std::make_unique<CZelMainView>();
        view_->SetPanes(&tree_, &func_);
        view_->SetCommandSink([](int, bool) {});
        view_->resize(900, 600);
        view_->OnInitialUpdate();
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        tree_.folder = QString::fromStdString(dir_);
        view_->LoadFolder(false);
        QCOMPARE(GetFileItemCount(), kPhotos);
    }
    void cleanupTestCase() {
        view_.reset();
        std::unique_ptr<CFileList> empty = std::make_unique<CFileList>();
        InstallFileList(empty);
        ShutdownFileList();
        fw::SetMessageBoxHook({});
        delete install_;
    }

    void viewerAndAnnotationLoads() {
        CViewerDocTemplate viewer(kv::GetClipboardFormatIds().PathList);
        const uint64_t storedBefore = ThumbnailsStored();
        for (int n = 0; n < 50; ++n) {
            KeepWorkerBusy();
            QVERIFY2(viewer.OpenDocumentFile(QString::fromStdString(Photo(2 * n))), "viewer load");
            QCoreApplication::processEvents();

            KeepWorkerBusy();
            kv::CRawImage image;
            QVERIFY2(kv::LoadAnoImageFile(view_.get(), Photo(2 * n + 1), image, 0, false), "annotation load");
            QCOMPARE(image.Width(), 1600);
            QCoreApplication::processEvents();
        }
        // The worker was at work beside the loads and none of them stopped it for good: it goes on
        // making thumbnails. Counted by the end, not during the loads: on a loaded machine the
        // low-priority worker may get no turn until the loads are over.
        QTRY_VERIFY_WITH_TIMEOUT(ThumbnailsStored() > storedBefore, 120000);
        if (fw::Document* doc = viewer.GetDocument())
            doc->SetModifiedFlag(false);
    }
};

QTEST_MAIN(WorkerBesideLoadsTest)
#include "worker_beside_loads_test.moc"
