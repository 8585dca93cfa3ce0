// The colour-matching dialog with the real colour engine: input, display and printer matching of a
// 16-bit image, each step's bar starting one sixth full, cancelling, and the failure message.

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "colormatch/color_match_settings.h"
#include "colormatch/color_matcher.h"
#include "colormatch/dsc_color_engine.h"
#include "dialogs/cm_progress_dlog.h"
#include "image/raw_image.h"
#include "tests/support/output_dir.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"

namespace fs = std::filesystem;

namespace {

std::string Out(const std::string& name) {
    return kvtest::OutputDir("cm_progress").string() + "/" + name;
}

// A 16-bit RGB picture with a gradient in every channel.
void MakePicture(kv::CRawImage& image, int width, int height) {
    image.Create(kv::kStoreHeap, width, height, kv::kTypeRgb48, 1);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.GetRow(y));
        for (int x = 0; x < width; ++x) {
            // The product fits in int and the result in 16 bits for the sizes used here: at width
            // 256 and x = 255, 255 * 65535 / 256 gives 65279.
            row[x * 3] = static_cast<uint16_t>(x * 65535 / width);
            row[x * 3 + 1] = static_cast<uint16_t>(y * 65535 / height);
            // x + y can exceed the width, hence the halved factor: in a 256 by 192 picture the far
            // corner gives 446 * 32767 / 256 = 57086. A picture much taller than wide would wrap
            // round in the cast.
            row[x * 3 + 2] = static_cast<uint16_t>((x + y) * 32767 / width);
        }
    }
}

// The bytes are copied out, so a snapshot taken before a run keeps its values even when the image
// is rewritten.
std::vector<uint8_t> Pixels(const kv::CRawImage& image) {
    return std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + image.BlockSize());
}

// The engine's Adobe RGB profile as a file.
std::string WriteProfile(const std::string& name) {
    CDscColorEngine engine;
    ColorSpaceSpec adobe;
    adobe.SetCode(7);
    CIccProfile bytes;
    if (!engine.GetProfileBytes(adobe, bytes)) {
        // The empty path is the failure signal; initTestCase checks for it before any case runs.
        return {};
    }
    const std::vector<uint8_t>& data = bytes.Bytes();
    const std::string path = Out(name);
    // The stream is a temporary and closes at the end of this statement, so the file is flushed
    // before its path is handed out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
}

}  // namespace

class CMProgressDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void displayAndPrinterFromTheInputResult();
    void cancelDuringAStepEndsQuietly();
    void failedStepShowsTheMessage();
    void inputMatchingOffRunsNothing();

private:
    void UseSettings(int doInput);
    // The base for every case. DoInputCM is not set here; UseSettings fills it in on a copy.
    kv::ColorMatchSettings settings_;
    QStringList messages_;
};

void CMProgressDlogTest::initTestCase() {
    kvtest::FreshOutputDir("cm_progress");
    settings_.DoDispCM = 1;
    settings_.DoPrintCM = 1;
    settings_.ColorSpace = 14;
    settings_.DisplayProfile = WriteProfile("display.icc");
    // No printer profile: printing goes to sRGB.
    QVERIFY(!settings_.DisplayProfile.empty());
    // Each message is recorded and answered with OK at once, so no box waits for a user. The
    // lambda holds this, which is why cleanupTestCase must take the hook away.
    fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
        messages_ << r.text;
        return int(fw::IDOK);
    });
}

// Qt Test calls this before each case, so the change inputMatchingOffRunsNothing makes to the
// shared settings does not carry over.
void CMProgressDlogTest::init() {
    messages_.clear();
    UseSettings(1);
}

void CMProgressDlogTest::cleanupTestCase() {
    fw::SetMessageBoxHook({});
    kv::ReplaceColorMatchSettings(kv::ColorMatchSettings());
}

void CMProgressDlogTest::UseSettings(int doInput) {
    kv::ColorMatchSettings s = settings_;
    s.DoInputCM = doInput;
    kv::ReplaceColorMatchSettings(s);
}

void CMProgressDlogTest::displayAndPrinterFromTheInputResult() {
    kv::CRawImage source;
    MakePicture(source, 256, 192);
    // Taken before the run, so the display image can be compared with the pixels the source
    // started with as well as with those it holds afterwards.
    const std::vector<uint8_t> original = Pixels(source);
    kv::CRawImage display;
    kv::CRawImage printer;
    ColorMatchImage in{CIccProfile(), &source, 0, ""};
    ColorMatchImage disp{CIccProfile(), &display, 0, ""};
    ColorMatchImage prn{CIccProfile(), &printer, 0, ""};
    CDscColorEngine engine;
    CColorMatcher matcher(&engine);
    CCMProgressDlog dlg(nullptr, matcher, &in, &disp, &prn);
    std::vector<std::pair<int, int>> steps;  // (maximum, value) at each move of the bar
    QObject::connect(dlg.ProgressBar(), &QProgressBar::valueChanged, &dlg, [&](int value) {
        steps.emplace_back(dlg.ProgressBar()->maximum(), value);
        if (steps.size() == 2) {
            dlg.grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/cm_progress.png"));
        }
    });
    QCOMPARE(dlg.DoModal(), int(IDOK));
    QVERIFY(messages_.isEmpty());

    // Display and printer images are copies of the input result, in 16 bits; the display copy was
    // converted to Adobe RGB.
    for (kv::CRawImage* image : {&display, &printer}) {
        QVERIFY(image->IsValid());
        QCOMPARE(image->Type(), kv::kTypeRgb48);
        QCOMPARE(image->Width(), 256);
        QCOMPARE(image->Height(), 192);
    }
    QVERIFY(Pixels(display) != Pixels(source));
    QVERIFY(Pixels(display) != original);
    // Every position lies between one sixth and the whole bar, and each later step starts again.
    int restarts = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto [maximum, value] = steps[i];
        // The slack of 6 allows the sixth to be rounded down: with a maximum of 100, 16 passes
        // since 96 >= 94, while 15 gives 90 and fails.
        QVERIFY2(value * 6 >= maximum - 6 && value <= maximum,
                 qPrintable(QStringLiteral("%1 of %2").arg(value).arg(maximum)));
        // A drop in value is taken as the start of a new step, for instance 100 followed by 16.
        if (i > 0 && value < steps[i - 1].second) {
            ++restarts;
        }
    }
    // Input, display and printer make three steps, so the bar should fall back at least twice.
    QVERIFY2(restarts >= 2, qPrintable(QString::number(restarts)));
}

void CMProgressDlogTest::cancelDuringAStepEndsQuietly() {
    kv::CRawImage source;
    MakePicture(source, 256, 192);
    kv::CRawImage display;
    kv::CRawImage printer;
    ColorMatchImage in{CIccProfile(), &source, 0, ""};
    ColorMatchImage disp{CIccProfile(), &display, 0, ""};
    ColorMatchImage prn{CIccProfile(), &printer, 0, ""};
    CDscColorEngine engine;
    CColorMatcher matcher(&engine);
    CCMProgressDlog dlg(nullptr, matcher, &in, &disp, &prn);
    QObject::connect(dlg.ProgressBar(), &QProgressBar::valueChanged, &dlg, [&] {
        // The first move of the bar cancels from inside a running step. The check keeps later
        // moves from cancelling again.
        if (!dlg.IsCancelled()) {
            dlg.OnCancel();
        }
    });
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
    QVERIFY(messages_.isEmpty());
    QVERIFY(!printer.IsValid());  // the run ended before the printer step
    // The report that carried the cancel enabled the button again.
    QVERIFY(dlg.CancelButton()->isEnabled());
}

void CMProgressDlogTest::failedStepShowsTheMessage() {
    // The engine takes no palette image: the display step fails and the printer step never runs.
    kv::CRawImage indexed;
    indexed.Create(kv::kStoreHeap, 32, 32, kv::kTypeIndexed8, 1);
    kv::CRawImage printer;
    ColorMatchImage disp{CIccProfile(), &indexed, 0, ""};
    ColorMatchImage prn{CIccProfile(), &printer, 0, ""};
    CDscColorEngine engine;
    CColorMatcher matcher(&engine);
    CCMProgressDlog dlg(nullptr, matcher, nullptr, &disp, &prn);
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
    // A failure sets the cancelled flag and returns IDCANCEL just as a user's cancel does; here
    // the message tells the two apart.
    QVERIFY(dlg.IsCancelled());
    QCOMPARE(messages_, QStringList{QStringLiteral("カラーマッチング処理に失敗しました")});
    QVERIFY(!printer.IsValid());
}

void CMProgressDlogTest::inputMatchingOffRunsNothing() {
    UseSettings(0);
    kv::CRawImage source;
    MakePicture(source, 64, 48);
    const std::vector<uint8_t> original = Pixels(source);
    kv::CRawImage display;
    ColorMatchImage in{CIccProfile(), &source, 0, ""};
    ColorMatchImage disp{CIccProfile(), &display, 0, ""};
    CDscColorEngine engine;
    CColorMatcher matcher(&engine);
    CCMProgressDlog dlg(nullptr, matcher, &in, &disp, nullptr);
    QCOMPARE(dlg.DoModal(), int(IDOK));
    QCOMPARE(Pixels(source), original);
    // DoDispCM is still 1 here, so this shows that DoInputCM off also stops the display step, and
    // that the dialog then ends with OK instead of an error.
    QVERIFY(!display.IsValid());
    QVERIFY(messages_.isEmpty());
}

QTEST_MAIN(CMProgressDlogTest)
#include "cm_progress_dlog_test.moc"
