// The save-as dialog: the extension made to match the chosen type, the type shown first, the
// 48-bit choice and the compression slider, the overwrite question on the final name.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "dialogs/file_save_dlog.h"
#include "platform/framework/application.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_driver.h"
#include "ui/dialog_data.h"

namespace {

// Label and pattern list alternate between bars, with semicolons between the patterns of one type.
// The order fixes the type numbers, so a type added or moved here needs the same change in the
// enum below.
const QString kFilter = QStringLiteral(
    "JPEG (*.JPG;*.JPEG)|*.JPG;*.JPEG|TIFF (*.TIF;*.TIFF)|*.TIF;*.TIFF|BMP (*.BMP)|*.BMP|All (*.*)|*.*||");
// Types count from 1 in the order of kFilter, because 0 is what FindFilterIndex gives when no type
// matches. Combo rows count from 0, hence the "index - 1" in ChooseType.
enum { kJpeg = 1, kTiff = 2, kBmp = 3, kAll = 4 };

// Message boxes answered by the test, their texts kept.
// Picks a file type as the user does in the type list.
void ChooseType(CFileSaveDlog& dlg, int index) {
    auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    // A failed check leaves this helper only. The test is marked as failed, but the calling
    // function runs on.
    QVERIFY(combo);
    // Key presses make a combo box emit activated as well as currentIndexChanged, which
    // setCurrentIndex alone would not. For kTiff (2) the target is row 1, so from row 0 one Down
    // is sent. The row must exist: at the end of the list the key changes nothing and the loop
    // would not end.
    while (combo->currentIndex() < index - 1) {
        QTest::keyClick(combo, Qt::Key_Down);
    }
    while (combo->currentIndex() > index - 1) {
        QTest::keyClick(combo, Qt::Key_Up);
    }
}

// Types a name into the dialog's next run and presses Save. Drivers armed in turn answer runs in turn.
void TypeNameAndSave(const QString& name) {
    // This only arms the driver and must come before DoModal, which blocks until the dialog
    // closes. The name is captured by value because the lambda runs after this function has
    // returned.
    kvtest::WhenModal<CFileSaveDlog>("the save dialog", [name](CFileSaveDlog* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
        auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    });
}

}  // namespace

// Two kinds of check: the static functions on filter strings are called without a dialog, the
// others build a CFileSaveDlog on a local quality value. The dialog keeps the pointer to that
// value and writes through it, so the variable is declared before the dialog and outlives it.
class FileSaveDlogTest : public QObject {
    Q_OBJECT
private slots:
    void extensionFollowsTheChosenType_data();
    void extensionFollowsTheChosenType();
    void filterFoundByExtension();
    void typeShownFirstAndDepthChoice_data();
    void typeShownFirstAndDepthChoice();
    void sliderEndsStoreQuality();
    void overwriteQuestionSeesTheFinalName();
    void nameTooLongForTheFileSystemIsAskedAgain();
    void screenshot();
};

// An extension that belongs to one of the listed types stays as typed, whatever its case and
// whatever type is chosen. Any other ending is treated as part of the name and the first pattern
// of the chosen type goes after it: "photo.png" under JPEG gives "photo.png.JPG".
void FileSaveDlogTest::extensionFollowsTheChosenType_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("result");
    QTest::newRow("no extension") << "/d/photo" << int(kJpeg) << "/d/photo.JPG";
    QTest::newRow("second extension") << "/d/photo.jpeg" << int(kJpeg) << "/d/photo.jpeg";
    QTest::newRow("another type's extension") << "/d/photo.tif" << int(kJpeg) << "/d/photo.tif";
    QTest::newRow("another type's, other case") << "/d/mem.jpg" << int(kBmp) << "/d/mem.jpg";
    QTest::newRow("extension no type takes") << "/d/photo.png" << int(kJpeg) << "/d/photo.png.JPG";
    // The extension has to match as a whole. "tiff2" merely begins like a TIFF extension, so
    // ".BMP" is added.
    QTest::newRow("part of another's extension") << "/d/photo.tiff2" << int(kBmp) << "/d/photo.tiff2.BMP";
    QTest::newRow("case ignored") << "/d/photo.Tiff" << int(kTiff) << "/d/photo.Tiff";
    // Dots count in the last path component only, otherwise ".x/photo" would pass for an
    // extension.
    QTest::newRow("dot in folder only") << "/d.x/photo" << int(kBmp) << "/d.x/photo.BMP";
    QTest::newRow("trailing dot") << "/d/photo." << int(kJpeg) << "/d/photo..JPG";
    // "*.*" has no extension to offer, so the name comes back unchanged.
    QTest::newRow("catch-all type") << "/d/photo" << int(kAll) << "/d/photo";
}

void FileSaveDlogTest::extensionFollowsTheChosenType() {
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, result);
    QCOMPARE(CFileSaveDlog::AppendFilterExtension(typed, kFilter, filter), result);
}

void FileSaveDlogTest::filterFoundByExtension() {
    // The extension is passed without its dot, matches in either case and may be any pattern of a
    // type, not just the first.
    QCOMPARE(CFileSaveDlog::FindFilterIndex(kFilter, QStringLiteral("jpg")), int(kJpeg));
    QCOMPARE(CFileSaveDlog::FindFilterIndex(kFilter, QStringLiteral("TIF")), int(kTiff));
    QCOMPARE(CFileSaveDlog::FindFilterIndex(kFilter, QStringLiteral("TIFF")), int(kTiff));
    // The catch-all does not count as a match: the answer is 0, not kAll.
    QCOMPARE(CFileSaveDlog::FindFilterIndex(kFilter, QStringLiteral("PNG")), 0);
    // Qt separates patterns with spaces instead of semicolons. The double bar at the end must not
    // produce an empty fifth entry.
    QCOMPARE(CFileSaveDlog::ToNameFilters(kFilter),
             QStringList({"JPEG (*.JPG *.JPEG)", "TIFF (*.TIF *.TIFF)", "BMP (*.BMP)", "All (*.*)"}));
}

// The source extension may come with or without its dot. 48 bits are offered on TIFF only if the
// source has 48 bits and is not a bitmap, which is why the fourth row expects false despite its
// 48.
void FileSaveDlogTest::typeShownFirstAndDepthChoice_data() {
    QTest::addColumn<QString>("sourceExt");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("firstType");
    QTest::addColumn<bool>("deepOnTiff");
    QTest::newRow("48-bit raw") << "VRW" << 48 << int(kTiff) << true;
    QTest::newRow("48-bit tiff") << ".tif" << 48 << int(kTiff) << true;
    QTest::newRow("24-bit tiff") << "TIFF" << 24 << int(kTiff) << false;
    QTest::newRow("48-bit bitmap source") << "BMP" << 48 << int(kBmp) << false;
    QTest::newRow("jpeg source") << "JPG" << 24 << int(kJpeg) << false;
}

void FileSaveDlogTest::typeShownFirstAndDepthChoice() {
    QFETCH(QString, sourceExt);
    QFETCH(int, bits);
    QFETCH(int, firstType);
    QFETCH(bool, deepOnTiff);
    int quality = 80;
    // The dialog is neither shown nor run, so these checks see what the constructor and the type
    // changes alone set up.
    CFileSaveDlog dlg(&quality, bits, sourceExt, QStringLiteral("photo"), {}, kFilter);
    QCOMPARE(dlg.SelectedFilterIndex(), firstType);
    QCOMPARE(dlg.QualitySlider()->isEnabled(), firstType == kJpeg);

    ChooseType(dlg, kTiff);
    // Both radio buttons are enabled or disabled together. With only one depth possible there is
    // nothing to choose, and neither can be clicked.
    QCOMPARE(dlg.Bits48()->isEnabled(), deepOnTiff);
    QCOMPARE(dlg.Bits24()->isEnabled(), deepOnTiff);
    QVERIFY(!dlg.QualitySlider()->isEnabled());
    // 48 bits where they are offered, else 24 shown and chosen.
    QCOMPARE(dlg.BitDepthChoice(), deepOnTiff ? 1 : 0);
    QCOMPARE(dlg.Bits48()->isChecked(), deepOnTiff);

    // Another type takes the choice back to 24 bits, and it stays there.
    ChooseType(dlg, kJpeg);
    QVERIFY(dlg.QualitySlider()->isEnabled());
    QVERIFY(!dlg.Bits48()->isEnabled());
    QCOMPARE(dlg.BitDepthChoice(), 0);
    // In the 48-bit rows that offer the choice, the first visit to TIFF gave 1. This second visit
    // gives 0, since passing through JPEG reset it.
    ChooseType(dlg, kTiff);
    QCOMPARE(dlg.BitDepthChoice(), 0);
    QVERIFY(dlg.Bits24()->isChecked());
}

void FileSaveDlogTest::sliderEndsStoreQuality() {
    int quality = 80;
    CFileSaveDlog dlg(&quality, 24, QStringLiteral("JPG"), QStringLiteral("photo"), {}, kFilter);
    dlg.show();
    // The slider shows compression, the reverse of quality: position = 101 - quality, here 101 -
    // 80 = 21. Home goes to position 1 and quality 100, End to position 100 and quality 1.
    QCOMPARE(dlg.QualitySlider()->value(), 21);
    QCOMPARE(dlg.QualityValue()->text(), QStringLiteral("21"));
    dlg.QualitySlider()->setFocus();
    QTest::keyClick(dlg.QualitySlider(), Qt::Key_Home);
    // The new quality is stored as the slider moves, without waiting for Save.
    QCOMPARE(quality, 100);
    QCOMPARE(dlg.QualityValue()->text(), QStringLiteral("1"));
    QTest::keyClick(dlg.QualitySlider(), Qt::Key_End);
    QCOMPARE(quality, 1);
    QCOMPARE(dlg.QualityValue()->text(), QStringLiteral("100"));
}

void FileSaveDlogTest::overwriteQuestionSeesTheFinalName() {
    QTemporaryDir dir;
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough to count as existing.
    QFile(dir.filePath(QStringLiteral("photo.JPG"))).open(QIODevice::WriteOnly);
    kvtest::MessageRecorder answers(fw::IDNO);
    int quality = 95;
    CFileSaveDlog dlg(&quality, 24, QStringLiteral("JPG"), dir.filePath(QStringLiteral("new")), {}, kFilter);
    TypeNameAndSave(QStringLiteral("photo"));
    QCOMPARE(dlg.DoModal(), int(fw::IDOK));
    // The dialog itself asked nothing: it saw only "photo".
    QVERIFY(answers.texts.isEmpty());
    QCOMPARE(dlg.GetPathName(), dir.filePath(QStringLiteral("photo.JPG")));
    // The recorder answers No, so the function returns false. The dialog has finished by now:
    // asking is left to the caller, who knows the name with its extension.
    QVERIFY(!ConfirmOverwrite(dlg.GetPathName()));
    QCOMPARE(answers.texts.size(), 1);
    QVERIFY(answers.texts.first().startsWith(QStringLiteral("photo.JPG ")));

    // A name nobody uses is not asked about.
    QVERIFY(ConfirmOverwrite(dir.filePath(QStringLiteral("photo.jpg"))));
    QCOMPARE(answers.texts.size(), 1);
}

void FileSaveDlogTest::nameTooLongForTheFileSystemIsAskedAgain() {
    QTemporaryDir dir;
    kvtest::MessageRecorder answers;
    int quality = 95;
    CFileSaveDlog dlg(&quality, 24, QStringLiteral("JPG"), dir.filePath(QStringLiteral("x")), {}, kFilter);
    // 251 letters fit with ".JPG" (255 bytes); 252 do not.
    const QString fits(250, QLatin1Char('a'));
    const QString tooLong(251, QLatin1Char('b'));
    // Lengths with the extension: 251 + 1 + 4 = 256 bytes here, 250 + 1 + 4 = 255 in the next
    // call. Both drivers are armed up front because a single DoModal call shows the dialog again
    // after the refusal.
    TypeNameAndSave(tooLong + QLatin1Char('b'));
    TypeNameAndSave(fits + QLatin1Char('a'));
    QCOMPARE(dlg.DoModal(), int(fw::IDOK));
    // Exactly one message: the first name was refused and the second went through without a word.
    QCOMPARE(answers.texts, QStringList{QStringLiteral("ファイル名もしくはパスが長すぎます")});
    QCOMPARE(dlg.GetPathName(), dir.filePath(fits + QStringLiteral("a.JPG")));
}

void FileSaveDlogTest::screenshot() {
    QTemporaryDir dir;
    for (const char* name : {"IMG_0001.VRW", "IMG_0001.THM", "IMG_0002.TIF", "IMG_0003.JPG"}) {
        QFile(dir.filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
    }
    int quality = 95;
    CFileSaveDlog dlg(&quality, 48, QStringLiteral("VRW"), dir.filePath(QStringLiteral("IMG_0001")), {},
                      kFilter);
    dlg.resize(720, 480);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The folder is read on a thread of its own: the picture waits for its files.
    auto* files = dlg.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(files);
    // The wait ends as soon as one entry is listed. The long limit matters only on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(files->model()->rowCount(files->rootIndex()) > 0, 120000);
    QVERIFY(dlg.OptionPanel()->isVisible());
    // The output folder macro is joined to the file name by the preprocessor's literal
    // concatenation, so it has to expand to a plain string literal.
    QVERIFY(dlg.grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/file_save_dlog.png")));
}

// Since the class with Q_OBJECT is declared in a .cpp file, the moc output must be included after
// it, or its meta-object code would be missing at link time.
QTEST_MAIN(FileSaveDlogTest)
#include "file_save_dlog_test.moc"
