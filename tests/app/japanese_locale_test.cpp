// On a machine whose locale is not Japanese (C.UTF-8, as on a fresh system or a CI machine), the
// programs' start-up makes what the user reads Japanese: content dates, the print's date band and
// the names of file types. Screenshots of Qt's open dialog and of the content tree go to the test
// output folder.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdlib>

#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/contents/aphoto_tree.h"
#include "annotation/document/content_record.h"
#include "annotation/document/photo_doc_body.h"
#include "annotation/print/ano_printing.h"
#include "base/file_helpers.h"
#include "image/raw_image.h"
#include "platform/framework/view.h"
#include "tests/support/output_dir.h"
#include "ui/qt_translations.h"

namespace {

QString OutputDir() {
    return QString::fromStdString(kvtest::OutputDir().string());
}

// No word of English: no Latin letter at all.
bool HasLatinLetter(const QString& text) {
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    return text.contains(letter);
}

kv::ContentRecord Content(const std::string& text) {
    kv::ContentRecord r(kv::kContentText, "佐藤", {2026, 12, 17, 7, 8, 9}, {});
    r.SetText(text);
    return r;
}

// The first page of a one-content document with only the date band, printed on 17 December 2026.
QImage DateBand(const QLocale* locale) {
    kv::CAPhotoTree tree;
    tree.LoadContents({{0, Content("メモ")}});
    kv::CRawImage photo;
    photo.Create(kv::kStoreHeap, 60, 40, kv::kTypeBgr24, 1);
    photo.Fill(128);
    kv::AnoPrinting printing;
    printing.SetSources(&tree, &photo, nullptr);
    printing.SetDocumentText(QStringLiteral("題名"), QFont(), false);
    printing.Pages().SetClock([] { return QDate(2026, 12, 17); });
    if (locale)
        printing.Pages().SetLocale(*locale);
    kv::AnoPrintSettings& settings = printing.Settings();
    settings.date = 1;
    settings.pageNumber = 0;
    settings.header.clear();
    settings.footer.clear();
    settings.printList = {0};
    const QSize size(794, 1123);
    printing.Pages().SetupPrinting(kv::PrintPageGeometry{size, QPoint(), 96, 96}, true, QFont());
    printing.Pages().SetCurrentPage(1);
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    printing.DrawPrintPage(painter, QRect(QPoint(), size));
    painter.end();
    return page.copy(0, 0, size.width(), 120);  // the band at the top
}

class RecordingView : public fw::View {
public:
    bool OnCommand(int) override { return true; }
};

}  // namespace

class JapaneseLocaleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The machine speaks no Japanese; the programs' start-up does.
        QCOMPARE(QLocale::system().language(), QLocale::C);
        QCOMPARE(QLocale().language(), QLocale::Japanese);
    }

    void contentDatesAreJapanese() {
        const QString text = QString::fromStdString(Content("").FormatDisplayText());
        QVERIFY2(text.contains(QStringLiteral("2026/12/17")), qPrintable(text));
        QVERIFY2(!HasLatinLetter(text), qPrintable(text));
    }

    void printDateBandIsJapanese() {
        const QLocale japanese(QLocale::Japanese, QLocale::Japan),
            english(QLocale::English, QLocale::UnitedKingdom);
        const QImage band = DateBand(nullptr);
        QVERIFY(band.save(OutputDir() + "/locale_print_date_band.png"));
        QCOMPARE(band, DateBand(&japanese));
        QVERIFY(band != DateBand(&english));  // the band shows the date at all
    }

    // The report list's and the comment search's type column: shared-mime-info's Japanese names.
    void fileTypeNamesAreJapanese() {
        const QString jpeg = dir_.filePath("photo.JPG"), unknown = dir_.filePath("data.qqq");
        QImage photo(8, 8, QImage::Format_RGB32);
        photo.fill(Qt::red);
        QVERIFY(photo.save(jpeg, "JPG"));
        QFile f(unknown);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray("\x01\x02\x03\x00\xff", 5)) == 5);
        f.close();
        for (const QString& path : {jpeg, unknown}) {
            const QString name = QString::fromStdString(kv::GetShellTypeName(path.toStdString()));
            QVERIFY2(!name.isEmpty() && name != QStringLiteral("unknown"), qPrintable(name));
            QVERIFY2(!name.contains(QStringLiteral("image")), qPrintable(name));
            QVERIFY2(name.contains(QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}]"))),
                     qPrintable(name));
        }
        QCOMPARE(QString::fromStdString(kv::GetShellTypeName(jpeg.toStdString())).trimmed(),
                 QStringLiteral("JPEG 画像"));
    }

    void screenshotsOfTheOpenDialogAndTheContentTree() {
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("フォルダ")));
        QFileDialog dialog(nullptr, QString(), dir_.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.resize(760, 420);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The folder is read on a thread of its own: the picture waits for its entries.
        auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()
                                      ->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                              QStringLiteral("フォルダ"), 1, Qt::MatchExactly)
                                      .isEmpty(),
                                 120000);
        QVERIFY(dialog.grab().save(OutputDir() + "/locale_open_dialog.png"));
        dialog.close();

        RecordingView view;
        kv::APhotoCommentPane pane;
        pane.resize(420, 360);
        pane.Attach(&view);
        pane.SetDocumentOpen(true);
        kv::PhotoDocBody body;
        body.contents.push_back({0, Content("玄関の写真")});
        body.contents.push_back({1, Content("")});
        pane.LoadContents(body);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(pane.grab().save(OutputDir() + "/locale_content_tree.png"));
    }

private:
    QTemporaryDir dir_;
};

int main(int argc, char** argv) {
    // A machine set to a language other than Japanese, before Qt reads the locale.
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    kv::UseJapaneseUserInterface();
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    JapaneseLocaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "japanese_locale_test.moc"
