// The image pane: tools and drawn areas, building a content, the zoom table, drops, geometry,
// the text editor's rules, and screenshots of the pane.

#include "annotation/editors/aphoto_img_pane.h"
#include "annotation/contents/ano_user_settings.h"
#include "annotation/document/photo_doc_body.h"
#include "annotation/editors/ano_editor.h"
#include "annotation/editors/ano_image_file.h"
#include "annotation/editors/file_ano_editor.h"
#include "base/reg_settings.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "platform/framework/frame_window.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "tests/support/message_recorder.h"
#include "tests/support/output_dir.h"
#include "ui/data_source.h"
#include "ui/owner_draw_button.h"
#include "ui/tab_ctrl_ex.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <filesystem>

namespace fs = std::filesystem;
using kv::APhotoImgPane;
using kv::ContentArea;
using kv::ImageCtrlNotify;

namespace {

// The annotation frame as the pane sees it: records every command.
class RecordingFrame : public fw::FrameWindow {
public:
    // The id is stored before the hook runs, so a test can still find a command whose hook looked
    // at the pane during handling. Every id is reported as handled.
    bool OnCommand(int id) override {
        ids.push_back(id);
        if (onCommand) {
            onCommand(id);
        }
        return true;
    }
    // Ids in order of arrival; Pane::Commands() hands them out and empties the list.
    std::vector<int> ids;
    // Optional: when left empty, commands are only recorded. acceptedDropSends205 uses it to look
    // at state that has to exist while the command is running.
    std::function<void(int)> onCommand;
};

// The cursor the control asks for is where the test put it.
class FakeEnv : public kv::CImageCtrlEnv {
public:
    explicit FakeEnv(kv::CImageCtrl& c) : CImageCtrlEnv(c) {}
    // The position is kept in the control's own coordinates and mapped on every call, so it stays
    // right wherever the desktop has placed the window.
    QPoint CursorPos() const override { return ctrl_.mapToGlobal(cursor); }
    // With no key reported down, the state of the real keyboard cannot change how a drag behaves.
    bool IsKeyDown(int) const override { return false; }
    // The control is reported under every point, so another window lying over it does not affect a
    // drag.
    QWidget* WindowAt(QPoint) const override { return &ctrl_; }
    // Timer requests are swallowed and none is reported as running, so nothing time-driven goes
    // through this environment in the middle of a test.
    void StartTimer(int, int) override {}
    void KillTimer(int) override {}
    bool IsTimerRunning(int) const override { return false; }
    // Client coordinates of the control. Set it before sending the matching mouse event, as
    // Pane::Drag does.
    QPoint cursor;
};

// A plain grey picture holds no strong red, which screenshots() relies on when it looks for the
// outline by colour. The caller owns the bitmap; Pane::Show keeps it in a member.
std::unique_ptr<kv::CDibBitmap> Grey(int w, int h) {
    auto dib = std::make_unique<kv::CDibBitmap>();
    dib->Create(w, h, 24, nullptr, nullptr, 0x808080);
    return dib;
}

// The static folder is made on the first call and lasts until the process ends, so the registry
// file and plug-in links from initTestCase stay in place for every test. Tests that write several
// files make a subfolder of their own.
QString TestDir() {
    static QTemporaryDir dir;
    return dir.path();
}

// No shell is involved: QProcess splits the string itself, so a path with spaces needs double
// quotes. Only standard output comes back; a caller that needs the command to have worked checks
// for its result, as the sound part of buildContent does with QFile::exists.
std::string Run(const QString& command) {
    QProcess p;
    p.startCommand(command);
    p.waitForFinished(30000);
    return p.readAllStandardOutput().trimmed().toStdString();
}

// A shown pane with its owner and fake environment. The frame is declared before the pane and
// therefore outlives it, so the pane still has a valid owner while it is being destroyed.
struct Pane {
    Pane(int w = 320, int h = 520) {
        pane.AttachOwner(&frame);
        // The raw pointer is taken before the move, because the control owns the environment from
        // then on. The exchange comes before show(), so the first events already see the fake
        // cursor.
        auto e = std::make_unique<FakeEnv>(*pane.ImageCtrl());
        env = e.get();
        pane.ImageCtrl()->SetEnvironment(std::move(e));
        pane.resize(w, h);
        pane.show();
        // Mouse events, geometry and grabs need a laid-out window, so construction waits until it
        // is exposed.
        QTest::qWaitForWindowExposed(&pane);
    }
    // The pane gets a bare pointer to the bitmap and works on that very object: rotationRoundTrip
    // sees the turned size through the image member. Resetting the zoom lets each test start from
    // the whole-image view.
    void Show(int w, int h) {
        image = Grey(w, h);
        pane.SetImage(image.get(), true);
        pane.ResetZoom();
    }
    // A left-button drag through the given points. The fake cursor is moved before each event, so
    // the event's position and the position the environment reports agree. With no points it is a
    // plain click, pressed and released at the same spot.
    void Drag(QPoint from, std::vector<QPoint> via) {
        kv::CImageCtrl* ctrl = pane.ImageCtrl();
        env->cursor = from;
        QTest::mousePress(ctrl, Qt::LeftButton, {}, from);
        for (QPoint p : via) {
            env->cursor = p;
            QTest::mouseMove(ctrl, p);
        }
        QTest::mouseRelease(ctrl, Qt::LeftButton, {}, via.empty() ? from : via.back());
    }
    // Pending events are run first, because the pane posts some commands instead of sending them.
    // The list is emptied afterwards, so the next call returns only what came later.
    std::vector<int> Commands() {
        QCoreApplication::processEvents();
        std::vector<int> ids = frame.ids;
        frame.ids.clear();
        return ids;
    }
    RecordingFrame frame;
    APhotoImgPane pane;
    // Borrowed: the control owns the environment, and this pointer is good only while the control
    // keeps it.
    FakeEnv* env = nullptr;
    std::unique_ptr<kv::CDibBitmap> image;
};

// Tests for membership rather than an exact list, for checks where other commands may arrive
// alongside the expected one.
bool Has(const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

class ImgPaneTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tools();
    void drawingMakesTheShownArea();
    void notificationsReachTheParent();
    void buildContent();
    void loadAnoImageFile();
    void zoomTable();
    void rotationRoundTrip();
    void drops_data();
    void drops();
    void acceptedDropSends205();
    void geometry_data();
    void geometry();
    void textEditorLayout();
    void textEditorLimitAndKeys();
    void textEditorCommands();
    void screenshots();
};

void ImgPaneTest::initTestCase() {
    const QString dir = TestDir();
    // This must come before any settings are written, so that they land in the temporary folder
    // and not in the configuration of whoever runs the test.
    qputenv("XDG_CONFIG_HOME", (dir + "/config").toUtf8());
    const std::string install = (dir + "/install").toStdString();
    fs::create_directories(install + "/Importer");
    // The installation holds links to the staged plug-ins; the HomePath value written below leads
    // to it, so pictures are read through the real importers.
    for (const char* plugin : {"JPEG.IPL", "BMP.IPL", "TIFF.IPL"}) {
        fs::create_symlink(std::string(KAVERO_STAGE_DIR) + "/Importer/" + plugin,
                           install + "/Importer/" + plugin);
    }
    QFile machine(dir + "/machine.reg");
    QVERIFY(machine.open(QIODevice::WriteOnly));
    machine.write(
        ("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" + install + "\"\n")
            .c_str());
    // Closing flushes the text to disk before the registry code is given the path.
    machine.close();
    kv::registry::SetMachineFilePath((dir + "/machine.reg").toStdString());
    // Root and base are chosen first, since the SetRegString calls below name only a section and a
    // value beneath them.
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    // Both file editors of every pane begin in the test folder instead of a folder of the real
    // user.
    kv::SetRegString(kv::kPreferenceSection, "SoundAnoDefault", dir.toStdString());
    kv::SetRegString(kv::kPreferenceSection, "ImageAnoDefault", dir.toStdString());
    AnoUserSettings().UserName = QStringLiteral("Tester");
}

void ImgPaneTest::tools() {
    Pane p;
    // One row per tool: the area shape it draws, the control's cursor mode, and the cursor id
    // expected in slots 0 and 1. Tool 263 draws nothing, hence shape 0.
    struct Row {
        int tool, shape, mode, cursor;
    } rows[] = {
        {258, 1, 4, 1067}, {259, 2, 4, 1067}, {260, 3, 4, 1067}, {261, 4, 7, 2212}, {263, 0, 1, 2109}};
    kv::CImageCtrl* ctrl = p.pane.ImageCtrl();
    for (const Row& r : rows) {
        p.pane.SetTool(r.tool);
        QCOMPARE(p.pane.GetToolShape(), r.shape);
        QCOMPARE(ctrl->GetCursorMode(), r.mode);
        QCOMPARE(ctrl->GetToolCursor(0), r.cursor);
        QCOMPARE(ctrl->GetToolCursor(1), r.cursor);
        // Slot 2 stays unset, whichever tool is chosen.
        QCOMPARE(ctrl->GetToolCursor(2), -1);
    }
    // 262 is stored and changes nothing in the control.
    p.pane.SetTool(262);
    // Tool 263 was last in the table, so its mode 1 and cursor 2109 must still be there although
    // the stored tool is now 262.
    QCOMPARE(p.pane.GetTool(), 262);
    QCOMPARE(ctrl->GetCursorMode(), 1);
    QCOMPARE(ctrl->GetToolCursor(0), 2109);
}

void ImgPaneTest::drawingMakesTheShownArea() {
    Pane p;
    p.Show(400, 300);
    // One pane serves all three tools, so a count of 1 after the second and third drag shows that
    // a new drawing replaces the old area instead of joining it.
    for (int tool : {258, 259, 260}) {
        p.pane.SetTool(tool);
        p.Drag(QPoint(40, 60), {QPoint(80, 90), QPoint(160, 150)});
        QCOMPARE(p.pane.Areas().size(), size_t(1));
        const ContentArea area = p.pane.GetArea();
        QCOMPARE(area.Shape(), p.pane.GetToolShape());
        // The area is compared with the control's own mark and not with the mouse points, which
        // keeps the zoom out of the expected numbers.
        const QRect mark = p.pane.ImageCtrl()->GetCurrentMark().GetDiagonalRect();
        QVERIFY(!mark.isEmpty());
        QCOMPARE(area.Rect().left, mark.left());
        QCOMPARE(area.Rect().top, mark.top());
        // AreaRect holds its right and bottom edges exclusively, while QRect::right() is the last
        // column inside. A mark at left 10 with width 20 has right() 29 but needs an area edge of
        // 30.
        QCOMPARE(area.Rect().right, mark.left() + mark.width());
        QCOMPARE(area.Rect().bottom, mark.top() + mark.height());
    }
    p.pane.SetTool(261);
    // The freehand path ends away from its start; the stored outline must nevertheless be closed,
    // with its first point repeated as the last.
    p.Drag(QPoint(60, 60), {QPoint(100, 65), QPoint(110, 120), QPoint(70, 110)});
    const ContentArea free = p.pane.GetArea();
    QCOMPARE(free.Shape(), 4);
    const auto& points = free.PointList().Points();
    QVERIFY(points.size() >= 3);
    QCOMPARE(points.back(), points.front());
}

void ImgPaneTest::notificationsReachTheParent() {
    Pane p;
    p.Show(400, 300);
    // Code and data pointer of each notification in order of arrival, so that order, filtering and
    // the pointer itself can all be checked.
    std::vector<std::pair<int, const void*>> got;
    QObject::connect(&p.pane, &APhotoImgPane::ImageNotify, &p.pane,
                     [&](ImageCtrlNotify* n) { got.emplace_back(n->code, n->data); });
    kv::CImageCtrl* ctrl = p.pane.ImageCtrl();
    const QPoint where(3, 4);
    for (bool forward : {true, false}) {
        got.clear();
        p.pane.SetForwardPositions(forward);
        // The control's signal is emitted by hand, so exactly these four codes arrive, with none
        // that real mouse handling might add.
        for (int code : {1006, 1007, 1009, 1010}) {
            ImageCtrlNotify n{ctrl, 2130, code, &where};
            emit ctrl->Notify(&n);
        }
        std::vector<int> codes;
        for (const auto& [code, data] : got) {
            codes.push_back(code);
            QCOMPARE(data, static_cast<const void*>(&where));  // passed on unchanged
        }
        // 1006 and 1007 get through in both settings; 1009 and 1010 depend on the forwarding
        // switch.
        QCOMPARE(codes,
                 forward ? std::vector<int>({1006, 1007, 1009, 1010}) : std::vector<int>({1006, 1007}));
    }
}

void ImgPaneTest::buildContent() {
    const QString dir = TestDir() + "/content";
    QDir().mkpath(dir);
    Pane p;
    p.Show(400, 300);
    // A click: the empty area becomes the whole image, after message 6262.
    p.pane.SetTool(258);
    p.Drag(QPoint(50, 50), {});
    QVERIFY(p.pane.GetArea().Rect().IsEmpty());
    p.pane.TextEditor()->Edit()->setPlainText(QStringLiteral("a comment"));
    // An empty area does not block 307, because BuildContent fills in the whole image.
    QVERIFY(p.pane.IsCommandEnabled(307));
    {
        // The recorder lives only in this block and catches the message that BuildContent raises
        // for the empty area.
        kvtest::MessageRecorder box;
        const kv::ContentRecord r = p.pane.BuildContent();
        QCOMPARE(box.texts, QStringList{QStringLiteral("画像全体を関連領域と設定します")});
        QCOMPARE(r.Area().Shape(), 1);
        // The edges are exclusive, so a 400 x 300 picture gives right 400 and bottom 300.
        QCOMPARE(r.Area().Rect(), (kv::AreaRect{0, 0, 400, 300}));
        QCOMPARE(r.Kind(), 1);
        QCOMPARE(r.GetText(), std::string("a comment"));
        QCOMPARE(r.UserName(), std::string("Tester"));
        QVERIFY(r.HasSource());
    }
    // With a non-empty area BuildContent has no reason to raise the whole-image message, for which
    // no recorder is in place from here on.
    p.pane.SetArea(ContentArea(kv::AreaRect{10, 10, 50, 50}, kv::kShapeEllipse));
    p.pane.TextEditor()->Edit()->clear();
    // The area is set but the text is gone, and a text record without text has no source.
    QVERIFY(!p.pane.BuildContent().HasSource());

    // Sounds: the payload is the file's bytes; a name CP932 cannot hold is stored with "?".
    for (const QString name : {QStringLiteral("tone.wav"), QStringLiteral("café.wav")}) {
        const QString wav = dir + "/" + name;
        // The path is in double quotes because Run splits the command without a shell. The file
        // holds 0.2 seconds of 8-bit mono at 11025 Hz.
        Run(QStringLiteral("sox -n -r 11025 -b 8 -c 1 \"%1\" synth 0.2 sine 440").arg(wav));
        QVERIFY(QFile::exists(wav));
        // The folder is shown after the file was written, so the listing that SelectPath searches
        // contains it.
        p.pane.SoundEditor()->ShowFolder(dir.toStdString());
        // The current tab decides which editor supplies the content: index 1 gives kind 2 here,
        // index 2 gives kind 3 below, and the first tab gave kind 1 above.
        p.pane.Tabs()->setCurrentIndex(1);
        p.pane.SoundEditor()->List()->SelectPath(wav.toStdString(), true);
        const kv::ContentRecord r = p.pane.BuildContent();
        QCOMPARE(r.Kind(), 2);
        QFile f(wav);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.Payload().data()), qsizetype(r.Payload().size())),
                 bytes);
        if (name.startsWith(QStringLiteral("caf"))) {
            // The record's text is the file name without its extension; the one character outside
            // CP932 turns into a question mark.
            QCOMPARE(r.GetText(), std::string("caf?"));
            // A minimal document with a 16 x 16 main image shows that a record with a replaced
            // character can still be stored.
            kv::PhotoDocBody body;
            body.mainImage.Create(kv::PixelStoreKind(0), 16, 16, kv::ImageTypeCode(0), 1);
            body.contents.push_back({0, r});
            std::vector<uint8_t> file;
            std::string error;
            QVERIFY2(body.Store(file, &error), error.c_str());
        }
    }

    // An image: kind 3 with a thumbnail within 120 x 90.
    const QString jpeg = dir + "/photo.jpg";
    // 640 x 480 is larger than the thumbnail box in both directions, so the limits checked below
    // can be met only by reducing it.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(20, 120, 200));
    QVERIFY(picture.save(jpeg, "JPG"));
    p.pane.ImageEditor()->ShowFolder(dir.toStdString());
    p.pane.Tabs()->setCurrentIndex(2);
    p.pane.ImageEditor()->List()->SelectPath(jpeg.toStdString(), true);
    const kv::ContentRecord r = p.pane.BuildContent();
    QCOMPARE(r.Kind(), 3);
    QVERIFY(r.HasSource());
    QVERIFY(r.Thumbnail().IsValid());
    QVERIFY(r.Thumbnail().Width() <= 120 && r.Thumbnail().Height() <= 90);
}

void ImgPaneTest::loadAnoImageFile() {
    const QString dir = TestDir() + "/load";
    QDir().mkpath(dir);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(dir + "/a.jpg", "JPG"));
    QFile broken(dir + "/broken.jpg");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    // Both ways of loading must agree on success, failure and size; they differ only in whether a
    // broken file is reported.
    for (bool direct : {true, false}) {
        // A fresh recorder for each pass, so the count at the end covers that pass alone.
        kvtest::MessageRecorder box;
        kv::CRawImage image;
        QVERIFY(!kv::LoadAnoImageFile(nullptr, (dir + "/missing.jpg").toStdString(), image, 0, direct));
        QVERIFY(kv::LoadAnoImageFile(nullptr, (dir + "/a.jpg").toStdString(), image, 0, direct));
        QCOMPARE(image.Width(), 64);
        QCOMPARE(image.Height(), 48);
        // Checked after both the missing and the good file: neither raises a message, not even in
        // the dialog variant.
        QVERIFY(box.texts.isEmpty());
        QVERIFY(!kv::LoadAnoImageFile(nullptr, (dir + "/broken.jpg").toStdString(), image, 0, direct));
        // The dialog's failure message; the direct load reports nothing.
        QCOMPARE(box.texts.size(), direct ? 0 : 1);
    }
}

void ImgPaneTest::zoomTable() {
    Pane p;
    p.Show(1200, 900);
    kv::CImageCtrl* ctrl = p.pane.ImageCtrl();
    // The fit zoom depends on the window's size, so every expected value is worked out from it.
    // All the divisions are whole-number ones: a fit of 2583 gives a floor of 2583 - 258 = 2325
    // and a ceiling of 4650.
    const int64_t fit = ctrl->GetFitZoom();
    QCOMPARE(ctrl->GetZoom(), fit);
    QCOMPARE(p.pane.ZoomFloor(), fit - fit / 10);
    QCOMPARE(p.pane.ZoomCeiling(), 2 * (fit - fit / 10));

    // In by 10/9.
    p.pane.DoCommand(249);
    // With a fit of 2583 this is 25830 / 9 = 2870.
    QCOMPARE(ctrl->GetZoom(), fit * 10 / 9);
    QVERIFY(p.pane.IsZoomed());
    QVERIFY(p.Commands().empty());
    // From above fit, an out step reaching fit posts 246 instead.
    p.pane.DoCommand(250);
    QVERIFY(Has(p.Commands(), 246));
    // The zoom has not moved: 246 was only posted, and the recording frame does not hand it back
    // to the pane. The test therefore runs 246 itself next.
    QCOMPARE(ctrl->GetZoom(), fit * 10 / 9);
    p.pane.DoCommand(246);
    QCOMPARE(ctrl->GetZoom(), fit);
    QVERIFY(!p.pane.IsZoomed());

    // Out stops at fit - fit / 10.
    p.pane.DoCommand(250);
    const int64_t once = fit - fit / 10;
    QCOMPARE(ctrl->GetZoom(), once);
    // At the floor the command is disabled, and running it regardless changes nothing.
    QVERIFY(!p.pane.IsCommandEnabled(250));
    p.pane.DoCommand(250);
    QCOMPARE(ctrl->GetZoom(), once);  // the next step would fall below the floor
    // From below fit, a step reaching fit posts 246 instead.
    p.Commands();
    p.pane.DoCommand(249);
    // Rounding down in fit / 10 leaves the floor at nine tenths of fit or slightly more, so one
    // step up reaches fit: 2325 * 10 / 9 = 2583.
    if (once * 10 / 9 >= fit) {
        QVERIFY(Has(p.Commands(), 246));
        QCOMPARE(ctrl->GetZoom(), once);
    }

    // Zoom to an area: the ceiling is twice the area's fit zoom; 301 alternates.
    p.pane.DoCommand(246);
    // The same rectangle in two notations: QRect takes origin and size, AreaRect takes edges, so
    // 100 + 200 and 100 + 100 become 300 and 200.
    const QRect area(100, 100, 200, 100);
    p.pane.SetArea(ContentArea(kv::AreaRect{100, 100, 300, 200}, kv::kShapeRectangle));
    QVERIFY(p.pane.IsCommandEnabled(245));
    p.pane.DoCommand(301);
    QVERIFY(p.pane.IsZoomed());
    QCOMPARE(p.pane.GetTool(), 263);
    QCOMPARE(p.pane.ZoomCeiling(), 2 * ctrl->GetFitZoomForRect(area));
    // Zoom counts in ten-thousandths, and the area's 200 pixels are to fill the client width. A
    // client 300 wide gives 300 * 10000 / 200 = 15000.
    QCOMPARE(ctrl->GetZoom(), int64_t(ctrl->GetClientRect().width()) * 10000 / 200);
    p.pane.DoCommand(301);
    QVERIFY(!p.pane.IsZoomed());
    // Leaving the area zoom brings back drawing tool 258, the fit zoom and the whole-image ceiling
    // together.
    QCOMPARE(p.pane.GetTool(), 258);
    QCOMPARE(ctrl->GetZoom(), fit);
    QCOMPARE(p.pane.ZoomCeiling(), 2 * (fit - fit / 10));
    // The area has survived zooming out, so a third 301 can zoom in again.
    p.pane.DoCommand(301);
    QVERIFY(p.pane.IsZoomed());
}

void ImgPaneTest::rotationRoundTrip() {
    Pane p;
    p.Show(600, 400);
    p.pane.SetArea(ContentArea(kv::AreaRect{50, 60, 250, 160}, kv::kShapeEllipse));
    p.pane.SetZoomArea(QRect(40, 50, 220, 120));
    // Both values are read back from the pane before turning, so the comparison holds even if the
    // pane stores them differently from how they were given.
    const QRect zoomArea = p.pane.ZoomArea();
    const ContentArea shown = p.pane.GetArea();
    // Two turns one way and two the other must restore everything exactly; a rounding error of one
    // pixel per turn would show up here.
    for (int cmd : {252, 252, 253, 253}) {
        QVERIFY(p.pane.IsCommandEnabled(cmd));
        p.pane.DoCommand(cmd);
    }
    QCOMPARE(p.pane.ZoomArea(), zoomArea);
    QCOMPARE(p.pane.GetArea(), shown);
    QCOMPARE(p.image->Width(), 600);
    // One turn right: the area is turned with the bitmap.
    p.pane.DoCommand(252);
    QCOMPARE(p.image->Width(), 400);
    // The 200 x 100 area swaps its sides, just as the bitmap goes from 600 to 400 wide.
    QCOMPARE(p.pane.GetArea().Rect().Width(), 100);
    QCOMPARE(p.pane.GetArea().Rect().Height(), 200);
}

void ImgPaneTest::drops_data() {
    QTest::addColumn<QStringList>("files");
    // The two flags are the expected answers for a pane that may be edited and for a read-only
    // one. A single document is welcome in both; pictures only in the first, and no more than two.
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("one document") << QStringList{"a.pvn"} << true << true;
    QTest::newRow("one document, upper case") << QStringList{"A.PVN"} << true << true;
    QTest::newRow("one image") << QStringList{"a.jpg"} << true << false;
    QTest::newRow("A.JPG") << QStringList{"A.JPG"} << true << false;
    QTest::newRow("two images") << QStringList{"a.tif", "b.bmp"} << true << false;
    QTest::newRow("three images") << QStringList{"a.jpg", "b.jpg", "c.jpg"} << false << false;
    QTest::newRow("document and image") << QStringList{"a.pvn", "b.jpg"} << false << false;
    QTest::newRow("text file") << QStringList{"a.txt"} << false << false;
    QTest::newRow("two documents") << QStringList{"a.pvn", "b.pvn"} << false << false;
}

void ImgPaneTest::drops() {
    QFETCH(QStringList, files);
    QFETCH(bool, writable);
    QFETCH(bool, readOnly);
    std::vector<std::string> list;
    for (const QString& f : files) {
        // None of these paths is created, so the answer has to come from the names and their
        // number.
        list.push_back("/tmp/" + f.toStdString());
    }
    QCOMPARE(APhotoImgPane::IsDropAccepted(list, false), writable);
    QCOMPARE(APhotoImgPane::IsDropAccepted(list, true), readOnly);
}

void ImgPaneTest::acceptedDropSends205() {
    Pane p;
    p.Show(200, 100);
    QMimeData data;
    const QString dropped = TestDir() + "/x.jpg";
    // Opening for writing creates an empty file; the temporary QFile closes it at the end of the
    // statement.
    QFile(dropped).open(QIODevice::WriteOnly);
    data.setUrls({QUrl::fromLocalFile(dropped)});
    // The drop data is still there while the owner runs 205.
    std::vector<std::string> seen;
    // The hook runs inside the frame's OnCommand. Had the control already let go of the drop data
    // by then, the list would stay empty and the comparison below would fail.
    p.frame.onCommand = [&](int id) {
        if (id == 205) {
            ReadFileList(p.pane.ImageCtrl()->GetDropData(), 15, seen);
        }
    };
    // The enter event goes first, as in a real drag, and must be accepted before the drop follows.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.pane.ImageCtrl(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.pane.ImageCtrl(), &drop);
    // Commands() runs the pending events, so by the time it returns 205 has been handled and the
    // hook has filled the list.
    QVERIFY(Has(p.Commands(), 205));
    QCOMPARE(seen, std::vector<std::string>{dropped.toStdString()});
    p.pane.SetReadOnly(true);
    QDropEvent refused(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.pane.ImageCtrl(), &refused);
    // The earlier 205 was already taken out of the list, so finding one now would mean that the
    // read-only pane accepted the picture.
    QVERIFY(!Has(p.Commands(), 205));
}

void ImgPaneTest::geometry_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("tall") << 300 << 700;
    QTest::newRow("wide") << 700 << 500;
    // Here w - 4 is 116, so the minimum of 160 decides s. The expected control is 150 wide with
    // its left edge at (120 - 160 + 10) / 2 = -15, partly outside the pane.
    QTest::newRow("small") << 120 << 200;
    QTest::newRow("odd") << 333 << 611;
}

void ImgPaneTest::geometry() {
    QFETCH(int, w);
    QFETCH(int, h);
    Pane p(w, h);
    // Heights are taken from the real buttons and the tab row, so the test does not depend on the
    // font or style in use.
    const int row = p.pane.Tabs()->sizeHint().height();
    const int text = p.pane.TextEditor()->AddButton()->height() + 10;
    const int sound =
        4 * p.pane.SoundEditor()->PlayButton()->height() + p.pane.SoundEditor()->UpButton()->height() + 30;
    const int image = p.pane.ImageEditor()->AddButton()->width() +
                      p.pane.ImageEditor()->AddButton()->height() +
                      p.pane.ImageEditor()->UpButton()->height() + 20;
    QCOMPARE(p.pane.TextEditor()->GetMinHeight(), text);
    QCOMPARE(p.pane.SoundEditor()->GetMinHeight(), sound);
    QCOMPARE(p.pane.ImageEditor()->GetMinHeight(), image);
    // All tabs share one space, so the tallest editor sets the reserve. The 6 is the 3-pixel
    // margin above and below the editor.
    const int e = std::max({text, sound, image}) + row + 6;
    QCOMPARE(p.pane.EditorReserve(), e);
    // s is the side of the square around the image control, 5 pixels of border included. With w
    // 300, h 700 and e 250 it is min(296, 442) = 296, so the control is 286 wide and starts at x =
    // 7.
    const int s = std::max(160, std::min(w - 4, h - e - 8));
    QCOMPARE(p.pane.ImageCtrl()->geometry(), QRect((w - s + 10) / 2, 5, s - 10, s - 10));
    QWidget* tabArea = p.pane.Tabs()->parentWidget();
    QCOMPARE(tabArea->geometry().top(), s + 2);
    QCOMPARE(tabArea->geometry().left(), 0);
    QCOMPARE(tabArea->geometry().right(), w - 1);
    // QRect::bottom() is inclusive, so h - 3 leaves two free rows below the tab area.
    QCOMPARE(tabArea->geometry().bottom(), h - 3);
    // The formula for s turned round at its minimum: 160 + 4 across and 160 + e + 8 down.
    QCOMPARE(p.pane.GetMinTrackSize(), QSize(164, 160 + e + 8));  // whatever the pane's size
    const QRect editor = p.pane.TextEditor()->geometry();
    // In the tab area's own coordinates: below the tab row, down to the area's end, then 3 pixels
    // in on each side.
    QCOMPARE(editor, QRect(0, row, w, h - 2 - (s + 2) - row).adjusted(3, 3, -3, -3));
    QCOMPARE(p.pane.SoundEditor()->geometry(), editor);
}

void ImgPaneTest::textEditorLayout() {
    kv::CTextAnoEditor editor;
    editor.resize(300, 120);
    editor.show();
    const QRect add = editor.AddButton()->geometry();
    // Five pixels of margin, and one more because right() names the last column inside: 294 in an
    // editor 300 wide.
    QCOMPARE(add.right(), 300 - 5 - 1);
    QCOMPARE(add.top(), 5);
    const QRect clear = editor.ClearButton()->geometry();
    QCOMPARE(clear.left(), add.left());
    // bottom() is inclusive as well, so the + 1 steps past the button before the 5-pixel gap.
    QCOMPARE(clear.top(), add.bottom() + 1 + 5);
    QCOMPARE(clear.size(), editor.ClearButton()->size());
    // The text box takes what the buttons leave. This QRect constructor takes two inclusive
    // corners, hence the - 1 on both.
    QCOMPARE(editor.Edit()->geometry(), QRect(QPoint(5, 5), QPoint(add.left() - 5 - 1, 120 - 5 - 1)));
}

void ImgPaneTest::textEditorLimitAndKeys() {
    Pane p;
    RecordingFrame& frame = p.frame;
    kv::CTextAnoEditor* editor = p.pane.TextEditor();
    QPlainTextEdit* edit = editor->Edit();
    edit->setFocus();
    // 600 characters typed: 512 kept, the surplus removed before the caret.
    const QString typed = QString(300, QChar('a')) + QString(300, QChar('b'));
    QTest::keyClicks(edit, QString(500, QChar('a')));
    QTextCursor c = edit->textCursor();
    // The caret is placed inside the text, so that cutting before the caret can be told apart from
    // cutting at the end.
    c.setPosition(250);
    edit->setTextCursor(c);
    // 500 + 100 is 88 over the limit of 512. These 88 come off the end of the pasted run, so 250 +
    // 12 + 250 characters remain.
    edit->insertPlainText(QString(100, QChar(0x3042)));  // pasted; double-byte characters count once
    const QString text = edit->toPlainText();
    QCOMPARE(text.size(), 512);
    QCOMPARE(text.left(250), QString(250, QChar('a')));
    QCOMPARE(text.mid(250, 12), QString(12, QChar(0x3042)));
    QCOMPARE(text.mid(262), QString(250, QChar('a')));
    Q_UNUSED(typed);
    // A character CP932 cannot store is taken out, and the box says so with the editors' text.
    edit->clear();
    {
        kvtest::MessageRecorder box;
        QSignalSpy refused(editor, &kv::CTextAnoEditor::CharactersRefused);
        edit->insertPlainText(QStringLiteral("ok😀"));
        QCOMPARE(edit->toPlainText(), QStringLiteral("ok"));
        // The resource text has one placeholder, which receives the refused character. The same
        // finished text must reach both the message box and the signal.
        const QString expected = QString::fromStdString(LoadResString(6297)).arg(QStringLiteral("😀"));
        QCOMPARE(box.texts, QStringList{expected});
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toString(), expected);
    }
    // Enter inserts a line break and never adds; Escape does nothing.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("x"));
    // Drops what was recorded during the earlier steps, so the empty list below speaks for Enter
    // and Escape alone.
    frame.ids.clear();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->toPlainText(), QStringLiteral("x\n"));
    QVERIFY(p.Commands().empty());
    QVERIFY(editor->isVisible());
    // Read-only: no for 307 and 198.
    QVERIFY(editor->CanExecute(307));
    QVERIFY(editor->CanExecute(198));
    // The pane passes its read-only state on to the editor, for the commands and the button alike.
    p.pane.SetReadOnly(true);
    QVERIFY(!editor->CanExecute(307));
    QVERIFY(!editor->CanExecute(198));
    QVERIFY(!editor->AddButton()->isEnabled());
    p.pane.SetReadOnly(false);
    // Add and Clear post their commands.
    p.pane.SetArea(ContentArea(kv::AreaRect{1, 1, 5, 5}, kv::kShapeRectangle));
    // The editor is asked to refresh its buttons explicitly, so the check does not wait for an
    // idle update after the area was set.
    editor->UpdateButtons();
    QVERIFY(editor->AddButton()->isEnabled());
    editor->AddButton()->click();
    editor->ClearButton()->click();
    QCOMPARE(p.Commands(), (std::vector<int>{307, 198}));
    // The frame only records 198, so the emptying is done on the editor's side.
    QVERIFY(edit->toPlainText().isEmpty());
}

void ImgPaneTest::textEditorCommands() {
    Pane p;
    kv::CTextAnoEditor* editor = p.pane.TextEditor();
    QPlainTextEdit* edit = editor->Edit();
    edit->setPlainText(QStringLiteral("hello"));
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    // The second field is the expected answer with focus and everything selected; undo is the
    // exception and is compared with the document instead.
    struct Row {
        int id;
        bool withFocus;
    } rows[] = {{198, true},   {307, true},   {57634, true}, {57635, true},
                {57637, true}, {57643, true}, {32787, true}};
    // Without focus only 198 and 307 (which ask for text, not focus) can run.
    p.pane.ImageCtrl()->setFocus();
    // Everything is selected, so copy, cut and delete are refused for lack of focus and not for
    // lack of a selection.
    edit->selectAll();
    for (const Row& r : rows) {
        QCOMPARE(editor->CanExecute(r.id), r.id == 198 || r.id == 307);
        // 0 means that the editor did not carry out the command. That includes 198 and 307,
        // although CanExecute says yes to them.
        QCOMPARE(editor->Execute(r.id), 0);
    }
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    edit->selectAll();
    for (const Row& r : rows) {
        QCOMPARE(editor->CanExecute(r.id), r.id == 57643 ? edit->document()->isUndoAvailable() : r.withFocus);
    }
    QVERIFY(!editor->CanExecute(32811));
    // End drops the selection; otherwise the typed character would replace the whole text.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("!"));
    QVERIFY(editor->CanExecute(57643));  // undo once something was typed
    // The text is "hello" again, yet the undo steps remain for the checks that follow.
    QTest::keyClick(edit, Qt::Key_Backspace);
    edit->selectAll();
    QCOMPARE(editor->Execute(57634), 1);  // copy
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
    QCOMPARE(editor->Execute(32787), 0);  // delete is the owner's
    QCOMPARE(editor->Execute(57635), 1);  // cut
    QVERIFY(edit->toPlainText().isEmpty());
    QCOMPARE(editor->Execute(57643), 1);  // undo
    QCOMPARE(edit->toPlainText(), QStringLiteral("hello"));
    QVERIFY(!editor->CanExecute(57634));  // no selection now
    QCOMPARE(editor->Execute(57637), 1);  // paste
    QVERIFY(edit->toPlainText().contains(QStringLiteral("hello")));
    // Through the pane: copy and paste are the pane's while an area shows at whole-image zoom.
    p.pane.SetArea(ContentArea(kv::AreaRect{1, 1, 5, 5}, kv::kShapeRectangle));
    edit->setFocus();
    QVERIFY(p.pane.IsCommandEnabled(57634));
    QVERIFY(p.pane.IsCommandEnabled(198));
}

void ImgPaneTest::screenshots() {
    Pane p(360, 560);
    p.Show(480, 360);
    p.pane.SetArea(ContentArea(kv::AreaRect{100, 60, 380, 260}, kv::kShapeEllipse));
    QCoreApplication::processEvents();
    // The ellipse is outlined in red on its mapped outline.
    kv::CImageCtrl* ctrl = p.pane.ImageCtrl();
    const QImage shot = p.pane.grab().toImage();
    // ImageToClientRect answers in the control's coordinates, and the shot is of the whole pane,
    // so the control's position is added.
    const QRect mapped = ctrl->ImageToClientRect(QRect(100, 60, 280, 200)).translated(ctrl->pos());
    int red = 0;
    // The four points where an ellipse touches its bounding rectangle; a plain rectangle's outline
    // is ruled out by the area's shape, not by these points.
    for (QPoint at :
         {QPoint(mapped.center().x(), mapped.top()), QPoint(mapped.center().x(), mapped.bottom()),
          QPoint(mapped.left(), mapped.center().y()), QPoint(mapped.right(), mapped.center().y())}) {
        // A 5 x 5 search around each point absorbs rounding in the mapping and the width of the
        // line.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = shot.pixelColor(at + QPoint(dx, dy));
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                    ++red;
                    // Pushing both counters past their limit ends both loops, so each point adds
                    // at most 1 and a complete outline gives exactly 4.
                    dx = dy = 3;
                }
            }
        }
    }
    const QString out = QString::fromStdString(kvtest::OutputDir().string());
    // Saved before the comparison, so the picture is there to look at when the check fails.
    shot.save(out + "/img_pane_text.png");
    QCOMPARE(red, 4);
    QVERIFY(shot.pixelColor(mapped.center()).red() < 200);  // outline only
    // The other two tabs are only saved for viewing; nothing is compared.
    for (int tab : {1, 2}) {
        p.pane.Tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        p.pane.grab().save(out + QStringLiteral("/img_pane_tab%1.png").arg(tab));
    }
}

QTEST_MAIN(ImgPaneTest)
#include "aphoto_img_pane_test.moc"
