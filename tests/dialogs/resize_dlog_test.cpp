// The resize dialog: the maximum box in the source's aspect ratio, the two sizes following each
// other as the user types, the memory estimate, the refused sizes and the stored position.

#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include "base/reg_settings.h"
#include "dialogs/resize_dlog.h"
#include "platform/framework/application.h"
#include "platform/registry.h"
#include "tests/support/message_recorder.h"
#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"

namespace {

// Replaces a field's text in one change, as a paste over the whole text does.
void TypeInto(QLineEdit* edit, const QString& text) {
    // insert() replaces the selection, so without selectAll() the new text would be added to the
    // old one at the cursor.
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
}

}  // namespace

// QTest runs the private slots in declared order, with initTestCase() first. A slot ending in
// _data fills the table for the test of the same name, which then runs once for each row.
class ResizeDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void maximumKeepsTheAspectRatio_data();
    void maximumKeepsTheAspectRatio();
    void sizesFollowEachOther_data();
    void sizesFollowEachOther();
    void sizeEstimate_data();
    void sizeEstimate();
    void textsShowWhole_data();
    void textsShowWhole();
    void okRefusesSizesOutsideTheLimits();
    void positionIsKeptAsSixteenBytes();
    void screenshot();

private:
    // A member, so the folder with the settings outlives the single tests and is deleted with the
    // test object.
    QTemporaryDir dir_;
};

void ResizeDlogTest::initTestCase() {
    // A failure here makes QTest skip the test functions, so none runs without the temporary
    // folder.
    QVERIFY(dir_.isValid());
    // The configuration folder and the registry have to be redirected before the first dialog is
    // built, as the dialog stores its position.
    qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
    kv::registry::SetMachineFilePath(dir_.filePath(QStringLiteral("machine.reg")).toStdString());
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
}

void ResizeDlogTest::maximumKeepsTheAspectRatio_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("maximum");
    // The longer side becomes 3840 and the other follows: 3840 * 3000 / 4000 = 2880. A source
    // smaller than the box is scaled up to it just the same.
    QTest::newRow("landscape") << QSize(4000, 3000) << QSize(3840, 2880);
    QTest::newRow("portrait") << QSize(3000, 4000) << QSize(2880, 3840);
    QTest::newRow("square") << QSize(500, 500) << QSize(3840, 3840);
    QTest::newRow("small wide") << QSize(100, 50) << QSize(3840, 1920);
    // 3840 * 3001 / 4000 is 2880.96, and the fraction is cut rather than rounded.
    QTest::newRow("rounded down") << QSize(4000, 3001) << QSize(3840, 2880);
}

void ResizeDlogTest::maximumKeepsTheAspectRatio() {
    QFETCH(QSize, source);
    QFETCH(QSize, maximum);
    QCOMPARE(CResizeDlog::MaximumSize(source.width(), source.height()), maximum);
}

void ResizeDlogTest::sizesFollowEachOther_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<bool>("typeWidth");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QSize>("result");
    // 5000 is first cut to 3840, and the height then comes from the cut value.
    QTest::newRow("width above the maximum") << QSize(4000, 3000) << true << "5000" << QSize(3840, 2880);
    QTest::newRow("height above the maximum") << QSize(3000, 4000) << false << "9999" << QSize(2880, 3840);
    // 1001 * 50 / 100 gives 500. Working back from 500 would turn the typed 1001 into 1000.
    QTest::newRow("typed width stays") << QSize(100, 50) << true << "1001" << QSize(1001, 500);
    QTest::newRow("width gives the height") << QSize(4000, 3000) << true << "800" << QSize(800, 600);
    QTest::newRow("height gives the width") << QSize(4000, 3000) << false << "600" << QSize(800, 600);
    // 20 * 100 / 4000 is 0.5, which would be cut to 0.
    QTest::newRow("below one becomes one") << QSize(4000, 100) << true << "20" << QSize(20, 1);
    QTest::newRow("letters dropped") << QSize(4000, 3000) << true << "8a0x0" << QSize(800, 600);
    // Nearly square: the typed side is never recomputed from the other, so it loses no pixel.
    QTest::newRow("nearly square stays") << QSize(394, 393) << true << "393" << QSize(393, 392);
}

void ResizeDlogTest::sizesFollowEachOther() {
    QFETCH(QSize, source);
    QFETCH(bool, typeWidth);
    QFETCH(QString, typed);
    QFETCH(QSize, result);
    // Opens at half the source size, which is no row's result, so the fields have to change to
    // pass. The 24 must equal the bits given to FormatSizeEstimate() below.
    CResizeDlog dlg(source.width(), source.height(), source.width() / 2, source.height() / 2, 0, 24);
    dlg.show();
    QCOMPARE(dlg.Maximum(), CResizeDlog::MaximumSize(source.width(), source.height()));
    TypeInto(typeWidth ? dlg.WidthEdit() : dlg.HeightEdit(), typed);
    QCOMPARE(dlg.WidthEdit()->text(), QString::number(result.width()));
    QCOMPARE(dlg.HeightEdit()->text(), QString::number(result.height()));
    // Typed key by key into the emptied field, every step recomputing the other side, the end is
    // the same.
    QLineEdit* edit = typeWidth ? dlg.WidthEdit() : dlg.HeightEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // The other side is worked out from each prefix: 8, 80 and 800 in a 4000 x 3000 source give 6,
    // 60 and 600.
    QTest::keyClicks(edit, typed);
    QCOMPARE(dlg.WidthEdit()->text(), QString::number(result.width()));
    QCOMPARE(dlg.HeightEdit()->text(), QString::number(result.height()));
    // Checks only that the labels follow the final size; the figures themselves are tested in
    // sizeEstimate().
    QString number, unit;
    CResizeDlog::FormatSizeEstimate(result.width(), result.height(), 24, number, unit);
    QCOMPARE(dlg.SizeNumber()->text(), number);
    QCOMPARE(dlg.SizeUnit()->text(), unit);
}

void ResizeDlogTest::sizeEstimate_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("unit");
    // 1000 * 3 bytes * 750 rows = 2,250,000 bytes, or 2.15 MB with 1024 * 1024 bytes to the
    // megabyte.
    QTest::newRow("megabytes") << QSize(1000, 750) << 24 << "2.1"
                               << "MB";
    // 30,000 / 1024 is 29.3; kilobytes are shown without a decimal.
    QTest::newRow("kilobytes") << QSize(100, 100) << 24 << "29"
                               << "KB";
    QTest::newRow("bytes") << QSize(8, 8) << 24 << "192"
                           << "B";
    // 16 * 4 * 16 is exactly 1024, so the unit changes only above that value.
    QTest::newRow("exactly 1024 stays bytes") << QSize(16, 16) << 32 << "1024"
                                              << "B";
    // A row of 9 * 3 = 27 bytes is padded to a multiple of four, 28, and 28 * 9 = 252. Unpadded it
    // would be 243.
    QTest::newRow("rows padded") << QSize(9, 9) << 24 << "252"
                                 << "B";
    // 23,040 * 2880 bytes are 63.28 MB, so the decimal is rounded to the nearest, not up or down
    // as a rule.
    QTest::newRow("deep") << QSize(3840, 2880) << 48 << "63.3"
                          << "MB";
}

void ResizeDlogTest::sizeEstimate() {
    QFETCH(QSize, size);
    QFETCH(int, bits);
    QFETCH(QString, number);
    QFETCH(QString, unit);
    QString n, u;
    CResizeDlog::FormatSizeEstimate(size.width(), size.height(), bits, n, u);
    QCOMPARE(n, number);
    QCOMPARE(u, unit);
}

void ResizeDlogTest::textsShowWhole_data() {
    QTest::addColumn<QSize>("size");
    // One row for each unit the estimate can take here: 192 B, 29 KB and 31.6 MB.
    QTest::newRow("bytes") << QSize(8, 8);
    QTest::newRow("kilobytes") << QSize(100, 100);
    QTest::newRow("megabytes") << QSize(3840, 2880);
}

// Every label shows its text whole in the dialog's own font, whatever unit the estimate takes.
void ResizeDlogTest::textsShowWhole() {
    QFETCH(QSize, size);
    CResizeDlog dlg(size.width(), size.height(), size.width(), size.height(), 0, 24);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // sizeHint() is the width the text needs; a narrower label would cut it off.
    for (QLabel* label : dlg.findChildren<QLabel*>())
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
}

void ResizeDlogTest::okRefusesSizesOutsideTheLimits() {
    // Records across both clicks below, so the count still being 1 after the second shows that 8 x
    // 8 raised no message.
    kvtest::MessageRecorder messages;
    CResizeDlog dlg(100, 100, 100, 100, 1, 24);
    dlg.show();
    QVERIFY(dlg.BicubicRadio()->isChecked());
    // The square source moves both sides together: 7 x 7 is just below the smallest accepted size,
    // 8 x 8 is just on it.
    TypeInto(dlg.WidthEdit(), QStringLiteral("7"));
    QCOMPARE(dlg.HeightEdit()->text(), QStringLiteral("7"));
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList{QStringLiteral("サポート範囲外の画像サイズです")});
    QVERIFY(dlg.isVisible());

    TypeInto(dlg.WidthEdit(), QStringLiteral("8"));
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    QCOMPARE(messages.texts.size(), 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // The texts and the interpolation must still be readable after the dialog has closed, as the
    // caller fetches them then.
    QCOMPARE(dlg.WidthText(), QStringLiteral("8"));
    QCOMPARE(dlg.HeightText(), QStringLiteral("8"));
    QCOMPARE(dlg.Interpolation(), 1);
}

void ResizeDlogTest::positionIsKeptAsSixteenBytes() {
    // The primary screen need not start at 0, 0, so the position is taken relative to its corner.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QPoint where;
    {
        CResizeDlog dlg(640, 480, 640, 480, 0, 24);
        dlg.show();
        dlg.move(screen.topLeft() + QPoint(37, 41));
        where = dlg.pos();
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // Read while the dialog still exists: the position is stored on closing, by Cancel too,
        // and not in the destructor.
        const auto stored = kv::registry::GetBinary(kv::RegistryRoot::CurrentUser,
                                                    "SOFTWARE\\Kavero\\7321\\Preference", "ResizeDlogPos");
        QVERIFY(stored);
        QCOMPARE(stored->size(), std::size_t(16));
        int32_t ltrb[4];
        std::memcpy(ltrb, stored->data(), 16);
        const QRect frame = dlg.frameGeometry();
        // The four values are left, top, right and bottom, the last two one past the edge. QRect
        // takes inclusive corners, hence the - 1: left 37 and width 200 are stored as 37 and 237,
        // and QRect's right is 236.
        QCOMPARE(QRect(QPoint(ltrb[0], ltrb[1]), QPoint(ltrb[2] - 1, ltrb[3] - 1)), frame);
    }
    // The next one opens where the last one was closed.
    CResizeDlog again(640, 480, 640, 480, 0, 24);
    again.show();
    QCOMPARE(again.pos(), where);
}

void ResizeDlogTest::screenshot() {
    // The starting size is above the maximum, so the fields must open already cut to 3840 x 2880.
    CResizeDlog dlg(4000, 3000, 4000, 3000, 0, 24);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.WidthEdit()->text(), QStringLiteral("3840"));
    QCOMPARE(dlg.HeightEdit()->text(), QStringLiteral("2880"));
    QVERIFY(dlg.grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/resize_dlog.png")));
}

// Supplies main() with the application object. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ResizeDlogTest)
#include "resize_dlog_test.moc"
