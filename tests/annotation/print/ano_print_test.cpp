// Printing of annotated photos: the content layout on paper, pagination and pages printed to PDF
// (checked with the poppler tools), pictures and area outlines drawn by our renderer, the print
// preview dialog, the page metafile (checked with our own record reader and emf2svg-conv), and the
// annotation window's print and save-print-screen commands.

#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/contents/aphoto_tree.h"
#include "annotation/document/aphoto_doc_core.h"
#include "annotation/export/html_export.h"
#include "annotation/print/ano_print_pages.h"
#include "annotation/print/ano_printing.h"
#include "annotation/print/aphoto_print_dlog.h"
#include "annotation/print/content_print_layout.h"
#include "annotation/print/page_metafile.h"
#include "annotation/window/ano_doc_template.h"
#include "annotation/window/aphoto_doc.h"
#include "annotation/window/aphoto_view.h"
#include "base/atomic_target.h"
#include "base/error_texts.h"
#include "base/geometry.h"
#include "base/helper_messages.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "platform/command_ids.h"
#include "platform/framework/printing.h"
#include "platform/registry.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/full_disk_print.h"
#include "tests/support/machine_settings.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "tests/support/posted_events.h"
#include "ui/draw_helpers.h"
#include "ui/printer_dc.h"
#include "ui/window_helpers.h"
#include "ui/zel_frame_wnd.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string OutDir() {
    return kvtest::OutputDir("ano_print").string() + "/";
}
QString Out(const QString& name) {
    return QString::fromStdString(OutDir()) + name;
}

QString Run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int PdfPages(const QString& pdf) {
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Run("pdfinfo", {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString PdfText(const QString& pdf, int page) {
    return Run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-"});
}

// The page rendered by pdftoppm at `dpi`.
QImage PdfPage(const QString& pdf, int page, int dpi) {
    const QString base = pdf + QStringLiteral("_p%1").arg(page);
    Run("pdftoppm", {"-r", QString::number(dpi), "-png", "-f", QString::number(page), "-l",
                     QString::number(page), "-singlefile", pdf, base});
    return QImage(base + ".png").convertToFormat(QImage::Format_RGB32);
}

// Where a word sits in a page: its box from `pdftotext -bbox` (points), or null.
QRectF WordBox(const QString& pdf, int page, const QString& word) {
    const QString html =
        Run("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    const QRegularExpression re(
        QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">%1<")
            .arg(QRegularExpression::escape(word)));
    const auto m = re.match(html);
    if (!m.hasMatch())
        return QRectF();
    return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

// The words of every page with their boxes (points), from `pdftotext -bbox`.
struct PdfWord {
    int page;
    QSizeF pageSize;
    QRectF box;
    QString text;
};
std::vector<PdfWord> PdfWords(const QString& pdf) {
    const QString html = Run("pdftotext", {"-bbox", pdf, "-"});
    const QRegularExpression re(QStringLiteral(
        "<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
        "xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)<"));
    std::vector<PdfWord> words;
    int page = 0;
    QSizeF size;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            ++page;
            size = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
            continue;
        }
        words.push_back({page, size,
                         QRectF(QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()),
                                QPointF(m.captured(5).toDouble(), m.captured(6).toDouble())),
                         m.captured(7)});
    }
    return words;
}

bool IsGrey(QRgb c) {
    return std::abs(qRed(c) - 128) < 8 && std::abs(qGreen(c) - 128) < 8 && std::abs(qBlue(c) - 128) < 8;
}

bool Near(QRgb c, const QColor& key) {
    return std::abs(qRed(c) - key.red()) < 30 && std::abs(qGreen(c) - key.green()) < 30 &&
           std::abs(qBlue(c) - key.blue()) < 30;
}

// The bounding box of the photo's pixels inside `area`: grey with grey neighbours, which the
// anti-aliased edges of text never are.
QRect FindPhoto(const QImage& image, const QRect& area) {
    QRect found;
    const QRect r = area.intersected(image.rect().adjusted(1, 1, -1, -1));
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (IsGrey(image.pixel(x, y)) && IsGrey(image.pixel(x - 1, y - 1)) &&
                IsGrey(image.pixel(x + 1, y + 1)) && IsGrey(image.pixel(x + 1, y - 1)) &&
                IsGrey(image.pixel(x - 1, y + 1)))
                found = found.united(QRect(x, y, 1, 1));
    return found;
}

// The bounding box of the pixels inside `area` that satisfy `test`.
template <class Test>
QRect Find(const QImage& image, const QRect& area, Test test) {
    QRect found;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(image.pixel(x, y)))
                found = found.united(QRect(x, y, 1, 1));
    return found;
}

kv::ContentRecord Text(const QString& text, kv::AreaRect rect = {10, 10, 60, 60},
                       int shape = kv::kShapeRectangle) {
    kv::ContentRecord r(kv::kContentText, "User", kv::ContentRecord::Now(),
                        kv::ContentArea(rect, static_cast<kv::AreaShape>(shape)));
    r.SetText(text.toStdString());
    return r;
}

// A document to print: a grey photo, a content tree and the printing state over them, with a
// pinned date in a fixed locale.
struct Doc {
    kv::CAPhotoTree tree;
    kv::CRawImage photo;
    kv::AnoPrinting printing;

    explicit Doc(const std::vector<kv::ContentTreeItem>& items, int w = 600, int h = 400) {
        tree.LoadContents(items);
        photo.Create(kv::kStoreHeap, w, h, kv::kTypeBgr24, 1);
        photo.Fill(128);
        printing.SetSources(&tree, &photo, nullptr);
        printing.SetDocumentText(QStringLiteral("TitleText"), QFont(), false);
        printing.Pages().SetClock([] { return QDate(2026, 3, 4); });
        printing.Pages().SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        ListAll();
    }
    void ListAll() {
        Settings().printList.clear();
        for (int n = 0; n < tree.GetRootCount(); ++n) Settings().printList.push_back(n);
    }
    kv::AnoPrintSettings& Settings() { return printing.Settings(); }
    kv::AnoPrintPages& Pages() { return printing.Pages(); }

    // Paginates for a page of `size` at `dpi` (no printing offset) and draws `page` into an image.
    QImage Render(int page, QSize size = QSize(794, 1123), int dpi = 96) {
        kv::PrintPageGeometry geometry{size, QPoint(), dpi, dpi};
        Pages().SetupPrinting(geometry, true, QFont());
        Pages().SetCurrentPage(page);
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(dpi * 10000 / 254);
        image.setDotsPerMeterY(dpi * 10000 / 254);
        image.fill(Qt::white);
        QPainter painter(&image);
        printing.DrawPrintPage(painter, QRect(QPoint(), size));
        return image;
    }
    QRect Body(QSize size = QSize(794, 1123)) {
        QImage scratch(1, 1, QImage::Format_RGB32);
        QPainter painter(&scratch);
        return Pages().BodyRect(painter, QRect(QPoint(), size));
    }
};

std::unique_ptr<QPrinter> PdfPrinter(const QString& path, bool landscape) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setResolution(300);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    return printer;
}

// The print loop's steps on an A4 PDF at 300 dpi; returns the file.
QString PrintPdf(Doc& doc, const QString& name, bool landscape = false) {
    const QString path = Out(name);
    QFile::remove(path);
    auto printer = PdfPrinter(path, landscape);
    fw::PrintInfo info;
    doc.printing.BeginPrinting(*printer, info);
    QPainter painter(printer.get());
    for (int page = 1; page <= info.maxPage; ++page) {
        if (page > 1)
            printer->newPage();
        info.currentPage = page;
        doc.printing.PrintPage(painter, info);
    }
    painter.end();
    doc.printing.EndPrinting();
    return path;
}

// A top-level content with `count` numbered sub-contents.
std::vector<kv::ContentTreeItem> LongGroup(int count) {
    std::vector<kv::ContentTreeItem> items{{0, Text("first")}};
    for (int i = 1; i <= count; ++i)
        items.push_back({1, Text(QStringLiteral("line%1").arg(i, 3, 10, QLatin1Char('0')))});
    return items;
}

// The metafile's records as the file states them.
struct EmfRecord {
    uint32_t type;
    QByteArray data;
};
std::vector<EmfRecord> ReadRecords(const QByteArray& file) {
    std::vector<EmfRecord> records;
    qsizetype at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t type = qFromLittleEndian<uint32_t>(file.constData() + at);
        const uint32_t size = qFromLittleEndian<uint32_t>(file.constData() + at + 4);
        if (size < 8 || size % 4 != 0 || at + size > file.size())
            break;
        records.push_back({type, file.mid(at, size)});
        at += size;
    }
    return records;
}
int32_t Field(const QByteArray& record, int offset) {
    return qFromLittleEndian<int32_t>(record.constData() + offset);
}

struct PrintAnswers {
    explicit PrintAnswers(const QString& pdf) {
        fw::PrintHooks hooks;
        hooks.dialog = [this](QPrinter& printer, fw::PrintDialogRole role) {
            roles.push_back(role);
            if (role == fw::PrintDialogRole::Setup && landscapeOnSetup)
                printer.setPageOrientation(QPageLayout::Landscape);
            if (role == fw::PrintDialogRole::Print)
                printer.setOutputFileName(printTo);
            return fw::IDOK;
        };
        hooks.defaultPrinter = [] { return QPrinterInfo(); };
        fw::SetPrintHooks(hooks);
        fw::SetCurrentPrinter(PdfPrinter(pdf, false));
        printTo = pdf;
    }
    ~PrintAnswers() {
        fw::SetPrintHooks({});
        fw::SetCurrentPrinter(nullptr);
    }
    QString printTo;
    bool landscapeOnSetup = false;
    std::vector<fw::PrintDialogRole> roles;
};

template <class T>
T* Item(QWidget* dialog, int id) {
    return qobject_cast<T*>(GetDlgItem(dialog, id));
}

// Runs `steps` once the dialog is up, then leaves it as the steps did.
int RunDialog(CAPhotoPrintDlog& dialog, const std::function<void()>& steps) {
    const QPointer<QTimer> driver =
        kvtest::WhenModal<CAPhotoPrintDlog>("the print dialog", [&steps](CAPhotoPrintDlog* shown) {
            steps();
            if (shown->isVisible())
                shown->done(fw::IDCANCEL);
        });
    const int result = dialog.DoModal();
    delete driver.data();  // when the dialog never showed
    return result;
}

}  // namespace

class AnoPrintTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void layoutMeasuresGroups();
    void layoutIndentsByResolution();
    void titleShrinksToFit();
    void paginationOnPdf();
    void paginationOfLongGroups();
    void columnCountsClamped();
    void bandsOnPdf();
    void picturesAndOutlines();
    void dialogOptions();
    void dialogTreeAndPages();
    void dialogPrinterSetupAndScreenshots();
    void printMatchingAndSource();
    void metafileRecordsAndPicture();
    void metafileFailuresKeepTarget();
    void windowPrintAndSaveCommands();
    void windowPrintThatCannotStart();
    void windowPrintToFullDisk();
    void saveDialogsStartFolders();
    void refusedOrFailedSavesKeepStartFolders();
    void turnedPhotoExportsUpright();
};

void AnoPrintTest::initTestCase() {
    kvtest::FreshOutputDir("ano_print");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(OutDir() + "config"));
    kvtest::UseMachineSettings(OutDir(), KAVERO_STAGE_DIR);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    AnoUserSettings().UserName = QStringLiteral("User");
}

void AnoPrintTest::layoutMeasuresGroups() {
    // A short top-level content, one far taller than the page, and a short one after it.
    QString tall;
    for (int i = 0; i < 80; ++i) tall += QStringLiteral("tall line %1\n").arg(i);
    Doc doc({{0, Text("A")}, {1, Text(tall)}, {1, Text("C")}});
    QImage image(400, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    kv::ContentPrintLayout layout(doc.tree, doc.Settings(), false);

    struct Case {
        int pageHeight, start, next, last;
    } cases[] = {
        {100000, 0, 0, 2},  // the whole group fits: 0, last = size - 1
        {200, 0, 1, 0},     // the tall content ends the page before it
        {200, 1, 2, 1},     // starting a page it is cut at the bottom; the next page starts after it
        {200, 2, 0, 2},
    };
    for (const Case& c : cases) {
        int last = -1;
        const int next =
            layout.MeasureRootGroupPage(painter, 0, c.start, last, QRect(0, 0, 300, c.pageHeight));
        QCOMPARE(next, c.next);
        QCOMPARE(last, c.last);
    }
    // Drawing follows the plan: the cut content draws and the walk hands on the position after it.
    QCOMPARE(layout.DrawRootGroupPage(painter, 0, 1, 1, QRect(0, 0, 300, 200)), 2);
    QCOMPARE(layout.DrawRootGroupPage(painter, 0, 0, 2, QRect(0, 0, 300, 100000)), 0);
    int last = -1;
    QCOMPARE(layout.MeasureRootGroupPage(painter, 5, 0, last, QRect(0, 0, 300, 200)), 0);  // no such group
}

void AnoPrintTest::layoutIndentsByResolution() {
    Doc doc({{0, Text("WWW")}, {1, Text("WWW")}, {2, Text("WWW")}});
    for (const int dpi : {96, 192}) {
        doc.Settings().resolution = dpi;
        QImage image(800, 800, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            kv::ContentPrintLayout layout(doc.tree, doc.Settings(), false);
            QCOMPARE(layout.DrawRootGroupPage(painter, 0, 0, 2, QRect(20, 20, 700, 700)), 0);
        }
        // The leftmost ink of each row of text.
        std::vector<int> lefts;
        bool inRun = false;
        for (int y = 0; y < image.height(); ++y) {
            const QRect ink =
                Find(image, QRect(0, y, image.width(), 1), [](QRgb c) { return qGray(c) < 128; });
            if (!ink.isNull() && !inRun)
                lefts.push_back(ink.left());
            else if (!ink.isNull())
                lefts.back() = std::min(lefts.back(), ink.left());
            inRun = !ink.isNull();
        }
        QCOMPARE(lefts.size(), size_t{3});
        QCOMPARE(lefts[1] - lefts[0], dpi * 10 / 96);
        QCOMPARE(lefts[2] - lefts[1], dpi * 10 / 96);
    }
}

void AnoPrintTest::titleShrinksToFit() {
    QImage image(400, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    const QString title = QStringLiteral("A title much wider than its rectangle");
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(40);
    kv::ContentPrintLayout::DrawTextFitted(painter, QRect(0, 0, 150, 60), font, title, 0x801);
    QVERIFY(font.pixelSize() < 40);
    QVERIFY(QFontMetrics(font).horizontalAdvance(title) <= 150);
    font.setPixelSize(1);
    kv::ContentPrintLayout::DrawTextFitted(painter, QRect(0, 0, 2, 60), font, title, 0x801);
    QCOMPARE(font.pixelSize(), 1);
}

void AnoPrintTest::paginationOnPdf() {
    Doc doc({{0, Text("alpha", {20, 20, 120, 120})}, {0, Text("beta", {200, 200, 300, 300})}});
    doc.Settings().extractedImage = 0;
    const QString pdf = PrintPdf(doc, "two_short.pdf");
    QCOMPARE(PdfPages(pdf), 1);
    const QImage page = PdfPage(pdf, 1, 40);
    const int w = page.width(), h = page.height();
    // The photo only in the top half; the two key squares side by side below.
    QVERIFY(!FindPhoto(page, QRect(0, 0, w, h / 2)).isNull());
    QVERIFY(FindPhoto(page, QRect(0, h / 2, w, h / 2)).isNull());
    const QRect red = Find(page, QRect(0, h / 2, w, h / 2), [](QRgb c) { return Near(c, Qt::red); });
    const QRect green = Find(page, QRect(0, h / 2, w, h / 2), [](QRgb c) { return Near(c, Qt::green); });
    QVERIFY(!red.isNull() && !green.isNull());
    QVERIFY(red.right() < w / 2 && green.left() >= w / 2 - 1);
    QVERIFY(std::abs(red.top() - green.top()) <= 1);
    page.save(Out("two_short.png"));

    // Nothing ticked: one page with the image and the title.
    doc.Settings().printList.clear();
    const QString empty = PrintPdf(doc, "none_ticked.pdf");
    QCOMPARE(PdfPages(empty), 1);
    QVERIFY(PdfText(empty, 1).contains(QStringLiteral("TitleText")));
    QVERIFY(!PdfText(empty, 1).contains(QStringLiteral("alpha")));
    QVERIFY(!FindPhoto(PdfPage(empty, 1, 40), QRect(0, 0, w, h / 2)).isNull());

    // Landscape: the image box left, the comment boxes in rows on the right.
    doc.ListAll();
    const QString wide = PrintPdf(doc, "landscape.pdf", true);
    QCOMPARE(PdfPages(wide), 1);
    const QImage land = PdfPage(wide, 1, 40);
    QVERIFY(FindPhoto(land, QRect(land.width() / 2, 0, land.width() / 2, land.height())).isNull());
    const QRectF alpha = WordBox(wide, 1, "alpha"), beta = WordBox(wide, 1, "beta");
    QVERIFY(!alpha.isNull() && !beta.isNull());
    const double half = 842 / 2.0;  // A4 landscape in points
    QVERIFY(alpha.left() > half && beta.left() > half);
    QVERIFY(alpha.bottom() < beta.top());
    land.save(Out("landscape.png"));
}

void AnoPrintTest::paginationOfLongGroups() {
    // A group of 150 numbered lines and a short group after it, with extracted pictures.
    std::vector<kv::ContentTreeItem> items = LongGroup(150);
    items.push_back({0, Text("tail")});
    Doc doc(items);
    const QString pdf = PrintPdf(doc, "long_group.pdf");
    const int pages = PdfPages(pdf);
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QCOMPARE(pages, doc.Settings().pageCount);

    // Every line once and in order across boxes and pages (boxes in page order: halves, then
    // columns, then down the box): the box plan is indexed right.
    std::vector<PdfWord> lines;
    for (const PdfWord& word : PdfWords(pdf))
        if (QRegularExpression(QStringLiteral("^line\\d{3}$")).match(word.text).hasMatch() ||
            word.text == "tail")
            lines.push_back(word);
    const auto key = [](const PdfWord& w) {
        return std::make_tuple(w.page, w.box.top() >= w.pageSize.height() / 2,
                               w.box.left() >= w.pageSize.width() / 2, w.box.top());
    };
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const PdfWord& a, const PdfWord& b) { return key(a) < key(b); });
    QCOMPARE(lines.size(), size_t{151});
    for (int i = 0; i < 150; ++i)
        QCOMPARE(lines[size_t(i)].text, QStringLiteral("line%1").arg(i + 1, 3, 10, QLatin1Char('0')));
    QCOMPARE(lines.back().text, QStringLiteral("tail"));

    // Page 1: the group's picture in the first box, the key square and no picture in the second.
    const QImage first = PdfPage(pdf, 1, 40);
    const int w = first.width(), h = first.height();
    QVERIFY(!FindPhoto(first, QRect(0, h / 2, w / 2, h / 2)).isNull());
    QVERIFY(FindPhoto(first, QRect(w / 2, h / 2, w / 2, h / 2)).isNull());
    QVERIFY(
        !Find(first, QRect(w / 2, h / 2, w / 2, h / 8), [](QRgb c) { return Near(c, Qt::red); }).isNull());
    // Page 2 continues with the key square at its first box, and no picture at all.
    const QImage second = PdfPage(pdf, 2, 40);
    QVERIFY(FindPhoto(second, second.rect()).isNull());
    QVERIFY(!Find(second, QRect(0, 0, w / 2, h / 6), [](QRgb c) { return Near(c, Qt::red); }).isNull());
    second.save(Out("long_group_p2.png"));
}

void AnoPrintTest::columnCountsClamped() {
    Doc doc({{0, Text("alpha")}});
    struct Case {
        int set, used;
    } cases[] = {{0, 1}, {9, 8}, {3, 3}};
    for (const Case& c : cases) {
        doc.Settings().columnCount = c.set;
        doc.Render(1);
        QCOMPARE(doc.Settings().columnCount, c.used);
        QCOMPARE(doc.Pages().LayoutPageBoxes(doc.Body(), 1).size(), size_t(1 + c.used));
        QCOMPARE(doc.Pages().LayoutPageBoxes(doc.Body(), 2).size(), size_t(2 * c.used));
    }
}

void AnoPrintTest::bandsOnPdf() {
    Doc doc(LongGroup(110));
    doc.Settings().header = QStringLiteral("HEADERTEXT");
    doc.Settings().footer = QStringLiteral("FOOTERTEXT");
    const QString pdf = PrintPdf(doc, "bands.pdf");
    QCOMPARE(PdfPages(pdf), 2);
    const QString one = PdfText(pdf, 1), two = PdfText(pdf, 2);
    for (const QString& text : {one, two}) {
        QVERIFY(text.contains(QStringLiteral("HEADERTEXT")));
        QVERIFY(text.contains(QStringLiteral("FOOTERTEXT")));
        QVERIFY(text.contains(QStringLiteral("3/4/26")));
    }
    QVERIFY(one.contains(QStringLiteral("1/2")));
    QVERIFY(two.contains(QStringLiteral("2/2")));
    // The header above everything, the footer above the page number at the bottom.
    QVERIFY(WordBox(pdf, 1, "HEADERTEXT").bottom() < WordBox(pdf, 1, "first").top());
    QVERIFY(WordBox(pdf, 1, "FOOTERTEXT").bottom() <= WordBox(pdf, 1, "1/2").top() + 1);

    doc.Settings().date = 0;
    const QString undated = PrintPdf(doc, "bands_undated.pdf");
    QVERIFY(!PdfText(undated, 1).contains(QStringLiteral("3/4/26")));

    // No bands at all: the body is the page less the margins (10/96 inch at 96 dpi).
    doc.Settings().header.clear();
    doc.Settings().footer.clear();
    doc.Settings().pageNumber = 0;
    doc.Render(1);
    QCOMPARE(doc.Body(), QRect(10, 10, 794 - 20, 1123 - 20));
}

void AnoPrintTest::picturesAndOutlines() {
    // Six contents with square areas in a row across a grey photo.
    std::vector<kv::ContentTreeItem> items;
    for (int i = 0; i < 6; ++i)
        items.push_back({0, Text(QStringLiteral("c%1").arg(i), {20 + 95 * i, 150, 80 + 95 * i, 210})});
    Doc doc(items);
    doc.Settings().extractedImage = 0;
    const QImage page = doc.Render(1);
    page.save(Out("outlines.png"));
    const QRect drawn =
        FindPhoto(page, QRect(0, 0, page.width(), page.height() * 3 / 8)).adjusted(-1, -1, 1, 1);
    QVERIFY(!drawn.isNull());
    for (int i = 0; i < 6; ++i) {
        const int x = drawn.left() + drawn.width() * (20 + 95 * i) / 600;
        const int y = drawn.top() + drawn.height() * 180 / 400;
        QCOMPARE(QColor(page.pixel(x, y)), kv::AreaKeyColor(i));
    }
    const QColor keys[6] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
    for (int i = 0; i < 6; ++i) QCOMPARE(kv::AreaKeyColor(i), keys[i]);

    // Without extracted pictures a box starts with a key square of side resolution / 6.
    for (const int dpi : {96, 192}) {
        const QSize size(794 * dpi / 96, 1123 * dpi / 96);
        const QImage image = doc.Render(1, size, dpi);
        const QRect box = doc.Pages().LayoutPageBoxes(doc.Body(size), 1)[1];
        const QRect square = Find(image, QRect(box.topLeft(), QSize(dpi, dpi)),
                                  [](QRgb c) { return QColor(c) == QColor(Qt::red); });
        QCOMPARE(square, QRect(box.topLeft(), QSize(dpi / 6, dpi / 6)));
    }

    // An elliptic area's picture is white outside the ellipse.
    Doc ellipse({{0, Text("oval", {100, 100, 300, 300}, kv::kShapeEllipse)}});
    ellipse.Settings().contentArea = 0;
    const QImage oval = ellipse.Render(1);
    oval.save(Out("ellipse.png"));
    const QRect box = ellipse.Pages().LayoutPageBoxes(ellipse.Body(), 1)[1];
    const QRect upper(box.left(), box.top(), box.width(), box.height() / 2);
    const QRect inner =
        upper.adjusted(upper.width() / 20, upper.height() / 20, -upper.width() / 20, -upper.height() / 20);
    const QRect fitted = kv::StretchRectToFit(inner, QRect(0, 0, 200, 200), 1);
    QVERIFY(IsGrey(oval.pixel(fitted.center())));
    for (const QPoint corner : {fitted.topLeft() + QPoint(3, 3), fitted.bottomRight() - QPoint(3, 3)})
        QCOMPARE(QColor(oval.pixel(corner)), QColor(Qt::white));
}

void AnoPrintTest::dialogOptions() {
    PrintAnswers answers(Out("dialog.pdf"));
    kvtest::MessageRecorder messages;
    Doc doc(LongGroup(150));
    int result = 0;
    {
        CAPhotoPrintDlog dialog(nullptr, doc.printing, false);
        result = RunDialog(dialog, [&] {
            // Each radio sets its flag: "なし" clears, "あり" sets.
            struct Radio {
                int off, on;
                int32_t* flag;
            } radios[] = {{kIdAnoExtractedOff, kIdAnoExtractedOn, &doc.Settings().extractedImage},
                          {kIdAnoAreaOff, kIdAnoAreaOn, &doc.Settings().contentArea},
                          {kIdAnoPageNumberOff, kIdAnoPageNumberOn, &doc.Settings().pageNumber},
                          {kIdAnoDateOff, kIdAnoDateOn, &doc.Settings().date}};
            for (const Radio& r : radios) {
                QTest::mouseClick(Item<QRadioButton>(&dialog, r.off), Qt::LeftButton);
                QCOMPARE(*r.flag, 0);
                QVERIFY(!Item<QRadioButton>(&dialog, r.on)->isChecked());
                QTest::mouseClick(Item<QRadioButton>(&dialog, r.on), Qt::LeftButton);
                QCOMPARE(*r.flag, 1);
            }
            // 4 columns are refused with the range message; the count stays.
            QLineEdit* columns = Item<QLineEdit>(&dialog, kIdAnoColumns);
            columns->selectAll();
            QTest::keyClicks(columns, QStringLiteral("4"));
            QCOMPARE(messages.texts.size(), 1);
            QVERIFY(messages.texts.front().contains(QStringLiteral("1 から 3")));
            QCOMPARE(columns->text(), QStringLiteral("2"));
            QCOMPARE(doc.Settings().columnCount, 2);
            columns->selectAll();
            QTest::keyClicks(columns, QStringLiteral("3"));
            QCOMPARE(doc.Settings().columnCount, 3);
            // A 70-character header is cut to 64 while typing; any character is allowed.
            QLineEdit* header = Item<QLineEdit>(&dialog, kIdAnoHeader);
            QTest::keyClicks(header, QString(60, QLatin1Char('h')));
            header->insert(QStringLiteral("日本語ÄÖ€✓😀z"));
            QCOMPARE(header->text().toUcs4().size(), 64);
            QCOMPARE(doc.Settings().header, header->text());
            QTest::keyClicks(Item<QLineEdit>(&dialog, kIdAnoFooter), QStringLiteral("Foot"));
            // The font button's choice becomes the text font; the window's status prompt is off
            // while the font dialog runs.
            QCOMPARE(dialog.windowIcon().pixmap(32, 32).toImage(),
                     DrawAnnotationIcon().pixmap(32, 32).toImage());  // icon 129
            CStatusPrompt prompt(nullptr, 0);
            prompt.Enable();
            dialog.SetStatusPrompt(&prompt);
            bool promptOff = false;
            fw::SetFontDialogHook([&](QFont& font) {
                promptOff = !prompt.IsEnabled();
                font.setPixelSize(20);
                return true;
            });
            QTest::mouseClick(Item<QPushButton>(&dialog, kIdAnoFont), Qt::LeftButton);
            fw::SetFontDialogHook({});
            dialog.SetStatusPrompt(nullptr);
            QVERIFY(promptOff);
            QVERIFY(prompt.IsEnabled());
            QCOMPARE(doc.Settings().textFont.height, -20);
            QCOMPARE(Item<QPushButton>(&dialog, kIdAnoPrint)->text(), kv::ResText(6282));
            QTest::mouseClick(Item<QPushButton>(&dialog, kIdAnoClose), Qt::LeftButton);
        });
    }
    QCOMPARE(result, fw::IDCANCEL);
    // Header and footer reach the settings store also on Close.
    QCOMPARE(QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "AnoPrintHeader")),
             doc.Settings().header);
    QCOMPARE(QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "AnoPrintFooter")),
             QStringLiteral("Foot"));
}

void AnoPrintTest::dialogTreeAndPages() {
    PrintAnswers answers(Out("dialog_pages.pdf"));
    std::vector<kv::ContentTreeItem> items = LongGroup(150);
    items.push_back({0, Text("tail")});
    Doc doc(items);
    {
        CAPhotoPrintDlog dialog(nullptr, doc.printing, true);
        const int result = RunDialog(dialog, [&] {
            QCOMPARE(Item<QPushButton>(&dialog, kIdAnoPrint)->text(),
                     kv::ResText(6281));  // "保存" in metafile mode
            kv::CAPhotoTree* tree = dialog.Tree();
            QCOMPARE(tree->GetCount(), 2);  // the top-level contents only
            QCOMPARE(doc.Settings().printList, (std::vector<int32_t>{0, 1}));
            const int pages = doc.Settings().pageCount;
            QVERIFY(pages >= 2);
            QLabel* text = Item<QLabel>(&dialog, kIdAnoPageText);
            QPushButton* previous = Item<QPushButton>(&dialog, kIdAnoPrevious);
            QPushButton* next = Item<QPushButton>(&dialog, kIdAnoNext);
            QCOMPARE(text->text(), QStringLiteral("1/%1").arg(pages));
            QVERIFY(!previous->isEnabled() && next->isEnabled());
            for (int p = 1; p < pages; ++p) QTest::mouseClick(next, Qt::LeftButton);
            QCOMPARE(text->text(), QStringLiteral("%1/%1").arg(pages));
            QVERIFY(previous->isEnabled() && !next->isEnabled());
            QCOMPARE(dialog.GetCurrentPage(), pages);
            // Unticking the long group leaves one page, and the current page follows.
            tree->SetCheck(1, 0, true);
            QCOMPARE(doc.Settings().printList, (std::vector<int32_t>{1}));
            QCOMPARE(doc.Settings().pageCount, 1);
            QCOMPARE(text->text(), QStringLiteral("1/1"));
            QVERIFY(!previous->isEnabled() && !next->isEnabled());
            Item<QLineEdit>(&dialog, kIdAnoHeader)->clear();
            Item<QLineEdit>(&dialog, kIdAnoFooter)->clear();
            QTest::keyClicks(Item<QLineEdit>(&dialog, kIdAnoHeader), QStringLiteral("Kept header"));
            QTest::keyClicks(Item<QLineEdit>(&dialog, kIdAnoFooter), QStringLiteral("Kept footer"));
            QTest::mouseClick(Item<QPushButton>(&dialog, kIdAnoPrint), Qt::LeftButton);
        });
        QCOMPARE(result, fw::IDOK);
    }
    // The texts are stored whichever button ended the dialog, and the next dialog starts with them.
    QCOMPARE(QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "AnoPrintHeader")),
             QStringLiteral("Kept header"));
    QCOMPARE(QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "AnoPrintFooter")),
             QStringLiteral("Kept footer"));
    {
        CAPhotoPrintDlog dialog(nullptr, doc.printing, false);
        RunDialog(dialog, [&] {
            QCOMPARE(Item<QLineEdit>(&dialog, kIdAnoHeader)->text(), QStringLiteral("Kept header"));
            QCOMPARE(doc.Settings().footer, QStringLiteral("Kept footer"));
            Item<QLineEdit>(&dialog, kIdAnoFooter)->clear();
        });
    }
    QCOMPARE(QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "AnoPrintFooter")), QString());

    // A failing printer preparation ends the dialog at once with 2.
    fw::PrintHooks failing;
    failing.prepare = [](const fw::PrintInfo&) { return false; };
    fw::SetPrintHooks(failing);
    CAPhotoPrintDlog refused(nullptr, doc.printing, false);
    QCOMPARE(refused.DoModal(), fw::IDCANCEL);
}

void AnoPrintTest::dialogPrinterSetupAndScreenshots() {
    PrintAnswers answers(Out("dialog_setup.pdf"));
    answers.landscapeOnSetup = true;
    std::vector<kv::ContentTreeItem> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(
            {0, Text(QStringLiteral("Content %1").arg(i), {40 + 130 * i, 60, 140 + 130 * i, 300})});
    Doc doc(items);
    CAPhotoPrintDlog dialog(nullptr, doc.printing, false);
    RunDialog(dialog, [&] {
        dialog.resize(1100, 720);
        QCoreApplication::processEvents();
        QVERIFY(dialog.PaperRect().height() > dialog.PaperRect().width());
        QVERIFY(dialog.PreviewRect().contains(dialog.PaperRect()));
        QVERIFY(dialog.grab().save(Out("preview_portrait.png")));
        QVERIFY(dialog.grab().save(QStringLiteral("/tmp/i31_preview_portrait.png")));
        QTest::mouseClick(Item<QPushButton>(&dialog, kIdAnoSetup), Qt::LeftButton);
        QCOMPARE(answers.roles, std::vector<fw::PrintDialogRole>{fw::PrintDialogRole::Setup});
        const QSize page = doc.Pages().PageSize();
        QVERIFY(page.width() > page.height());
        QVERIFY(dialog.PaperRect().width() > dialog.PaperRect().height());
        QCoreApplication::processEvents();
        QVERIFY(dialog.grab().save(Out("preview_landscape.png")));
        QVERIFY(dialog.grab().save(QStringLiteral("/tmp/i31_preview_landscape.png")));
    });
}

void AnoPrintTest::printMatchingAndSource() {
    PrintAnswers answers(Out("matched.pdf"));
    Doc doc({{0, Text("alpha")}});
    kv::CRawImage input;
    QVERIFY(input.Create(kv::kStoreHeap, 600, 400, kv::kTypeBgr24, 1));
    input.Fill(200);
    const std::vector<uint8_t> profile{1, 2, 3};
    doc.printing.SetSources(&doc.tree, &doc.photo, &input, &profile);
    QCOMPARE(doc.printing.GetSourceImage(), &input);
    // Printer matching converts a copy of the input-matched image, which printing then uses.
    std::vector<uint8_t> seen;
    kv::AnoPrinting::SetPrintMatcher([&](QWidget*, kv::CRawImage& image, const std::vector<uint8_t>& p) {
        seen = p;
        image.Fill(50);
        return true;
    });
    QVERIFY(doc.printing.MatchPrintColors(nullptr));
    const kv::CRawImage* matched = doc.printing.GetSourceImage();
    QVERIFY(matched != &input && matched != &doc.photo);
    QCOMPARE(int(matched->GetRow(0)[0]), 50);
    QCOMPARE(int(input.GetRow(0)[0]), 200);
    QCOMPARE(seen, profile);
    doc.printing.EndPrinting();
    QCOMPARE(doc.printing.GetSourceImage(), &input);
    // A failed matching ends the preview at once with 2.
    kv::AnoPrinting::SetPrintMatcher(
        [](QWidget*, kv::CRawImage&, const std::vector<uint8_t>&) { return false; });
    {
        CAPhotoPrintDlog dialog(nullptr, doc.printing, false);
        QCOMPARE(dialog.DoModal(), fw::IDCANCEL);
    }
    kv::AnoPrinting::SetPrintMatcher({});
    QCOMPARE(doc.printing.GetSourceImage(), &input);
    // Without a photo there is nothing to print.
    doc.printing.SetSources(&doc.tree, nullptr, nullptr);
    QVERIFY(!doc.printing.MatchPrintColors(nullptr));
}

void AnoPrintTest::metafileRecordsAndPicture() {
    PrintAnswers answers(Out("unused.pdf"));
    kvtest::MessageRecorder messages;
    Doc doc(
        {{0, Text("alpha", {20, 20, 200, 200}, kv::kShapeEllipse)}, {0, Text("beta", {300, 100, 500, 300})}});
    const QString path = Out("page.emf");
    QVERIFY(doc.printing.ExportPageMetafile(nullptr, path, 1));
    QVERIFY(messages.texts.isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::vector<EmfRecord> records = ReadRecords(bytes);
    QCOMPARE(records.size(), size_t{3});
    const QByteArray& header = records.front().data;
    QCOMPARE(records.front().type, kv::kEmrHeader);
    QCOMPARE(Field(header, 40), 0x464D4520);
    QCOMPARE(Field(header, 48), int32_t(bytes.size()));
    QCOMPARE(Field(header, 52), int32_t(records.size()));
    QCOMPARE(records[1].type, kv::kEmrStretchDiBits);
    QCOMPARE(records.back().type, kv::kEmrEof);
    QCOMPARE(records.back().data.size(), 20);

    // The page is the current printer's printable page at 96 units per inch.
    QSize page;
    GetPrintablePageSize(&fw::CurrentPrinter(), &page, 96);
    const int w = page.width(), h = page.height();
    QCOMPARE(QRect(QPoint(Field(header, 8), Field(header, 12)), QPoint(Field(header, 16), Field(header, 20))),
             QRect(0, 0, w, h));
    QCOMPARE(Field(header, 32), (w * 2540 + 48) / 96 - 1);  // 0.01 mm, inclusive
    QCOMPARE(Field(header, 36), (h * 2540 + 48) / 96 - 1);
    QCOMPARE(Field(header, 72), w);  // a 96-dpi reference device
    QCOMPARE(Field(header, 76), h);
    QCOMPARE(Field(header, 80), (w * 254 + 480) / 960);
    QCOMPARE(Field(header, 84), (h * 254 + 480) / 960);
    const QByteArray& stretch = records[1].data;
    QCOMPARE(Field(stretch, 40), 2 * w);  // source extent: 192 dpi
    QCOMPARE(Field(stretch, 44), 2 * h);
    QCOMPARE(Field(stretch, 72), w);  // over the whole frame
    QCOMPARE(Field(stretch, 76), h);

    // emf2svg-conv converts it; its embedded picture is the page our renderer drew.
    int code = -1;
    Run("emf2svg-conv", {"-i", path, "-o", Out("page.svg")}, &code);
    QCOMPARE(code, 0);
    QFile svg(Out("page.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const auto m =
        QRegularExpression(QStringLiteral("data:image/png;base64,([A-Za-z0-9+/=]+)")).match(svg.readAll());
    QVERIFY(m.hasMatch());
    const QImage embedded = QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "PNG");
    const QImage rendered = doc.printing.RenderMetafilePage();
    rendered.save(Out("page_rendered.png"));
    QCOMPARE(embedded.size(), rendered.size());
    QCOMPARE(embedded.convertToFormat(QImage::Format_RGB888),
             rendered.convertToFormat(QImage::Format_RGB888));
}

void AnoPrintTest::metafileFailuresKeepTarget() {
    PrintAnswers answers(Out("unused.pdf"));
    kvtest::MessageRecorder messages;
    Doc doc({{0, Text("alpha")}});
    const QString path = Out("kept.emf");
    const QByteArray old("an older file");
    const auto writeOld = [&] {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(old);
    };
    const auto contents = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    writeOld();
    kv::SetPageMetafileWriteHook([](int) { return false; });
    QVERIFY(!doc.printing.ExportPageMetafile(nullptr, path, 1));
    kv::SetPageMetafileWriteHook({});
    QCOMPARE(contents(), old);
    QCOMPARE(messages.texts, QStringList{kv::ResText(6131)});
    QCOMPARE(QDir(Out("")).entryList({"*.tmp*", ".*kept*"}, QDir::Files | QDir::Hidden), QStringList());

    // A read-only target is only warned about.
    messages.texts.clear();
    std::vector<std::string> warnings;
    const auto previous = kv::SetHelperMessageHandler([&](int id, const std::string& text) {
        QCOMPARE(id, 6274);
        warnings.push_back(text);
    });
    QVERIFY(chmod(path.toLocal8Bit().constData(), 0444) == 0);
    QVERIFY(!doc.printing.ExportPageMetafile(nullptr, path, 1));
    kv::SetHelperMessageHandler(previous);
    QCOMPARE(warnings.size(), size_t{1});
    QVERIFY(QString::fromStdString(warnings.front()).contains(path));
    QVERIFY(messages.texts.isEmpty());
    QCOMPARE(contents(), old);
    chmod(path.toLocal8Bit().constData(), 0644);
}

void AnoPrintTest::windowPrintAndSaveCommands() {
    const QString bmp = Out("photo.bmp");
    QImage photo(320, 240, QImage::Format_RGB888);
    photo.fill(QColor(128, 128, 128));
    QVERIFY(photo.save(bmp, "BMP"));
    const QString pdf = Out("window.pdf");
    QFile::remove(pdf);
    PrintAnswers answers(pdf);
    kvtest::MessageRecorder messages;
    CAnoDocTemplate templ{0, false};
    auto* doc = static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(bmp, true));
    QVERIFY2(doc, qPrintable(messages.texts.join('|')));
    CAPhotoView* view = templ.CurrentFrame()->View();
    view->AddContent(Text("window content", {10, 10, 100, 100}));
    view->SetTitle(QStringLiteral("Saved"));

    // Print (57609): the preview ends with Print, the posted 57607 runs the print loop.
    // Waits for the preview: printer matching may show its progress dialog first.
    const auto pressInDialog = [](int id) {
        kvtest::WhenModal<CAPhotoPrintDlog>("the print dialog", [id](CAPhotoPrintDlog* dialog) {
            QTest::mouseClick(Item<QPushButton>(dialog, id), Qt::LeftButton);
        });
    };
    pressInDialog(kIdAnoPrint);
    QVERIFY(view->OnCommand(57609));
    QTRY_VERIFY(QFile::exists(pdf));
    QCOMPARE(answers.roles.back(), fw::PrintDialogRole::Print);
    QCOMPARE(PdfPages(pdf), 1);
    QVERIFY(PdfText(pdf, 1).contains(QStringLiteral("window content")));
    PdfPage(pdf, 1, 60).save(Out("window_page.png"));

    // Save print screen (271): Save in the dialog, a name without extension gets ".EMF".
    QString proposed;
    CAPhotoView::SetMetafileNameDialog([&](QWidget*, QString& path) {
        proposed = path;
        path = Out("screen");
        return true;
    });
    pressInDialog(kIdAnoPrint);
    QVERIFY(view->OnCommand(271));
    CAPhotoView::SetMetafileNameDialog({});
    QCOMPARE(proposed, QStringLiteral("Saved"));
    QVERIFY(QFile::exists(Out("screen.EMF")));
    QFile saved(Out("screen.EMF"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(ReadRecords(saved.readAll()).back().type, kv::kEmrEof);

    // Qt's save dialog shows the filter as the string table words it, without Qt's pattern.
    kvtest::WhenModal<CAPhotoPrintDlog>("the print dialog", [](CAPhotoPrintDlog* dialog) {
        QTest::mouseClick(Item<QPushButton>(dialog, kIdAnoPrint), Qt::LeftButton);
    });
    QString shownFilter;
    kvtest::WhenModal<QFileDialog>("the metafile name dialog", [&](QFileDialog* dialog) {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        shownFilter = types->currentText();
        dialog->reject();
    });
    QVERIFY(view->OnCommand(271));
    QCOMPARE(shownFilter, QStringLiteral("拡張メタファイル(*.EMF)"));
    doc->SetModifiedFlag(false);
    templ.CloseDocument();
}

// A print of the annotation window that cannot start (its PDF file cannot be made) says so once,
// naming the file, and leaves nothing behind.
void AnoPrintTest::windowPrintThatCannotStart() {
    const QString bmp = Out("unprinted.bmp");
    QImage photo(320, 240, QImage::Format_RGB888);
    photo.fill(QColor(128, 128, 128));
    QVERIFY(photo.save(bmp, "BMP"));
    const QString pdf = bmp + QStringLiteral("/cannot.pdf");  // below a file: no folder to write in
    PrintAnswers answers(pdf);
    kvtest::MessageRecorder messages;
    CAnoDocTemplate templ{0, false};
    auto* doc = static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(bmp, true));
    QVERIFY2(doc, qPrintable(messages.texts.join('|')));
    const QStringList before = QDir(Out("")).entryList(QDir::Files | QDir::Hidden);
    // Print (57609): the preview ends with Print and the posted print command starts the job.
    kvtest::WhenModal<CAPhotoPrintDlog>("the print dialog", [](CAPhotoPrintDlog* d) {
        QTest::mouseClick(Item<QPushButton>(d, kIdAnoPrint), Qt::LeftButton);
    });
    QVERIFY(templ.CurrentFrame()->View()->OnCommand(57609));
    QTRY_VERIFY(!messages.texts.isEmpty());
    QVERIFY(kvtest::DeliverPostedEvents());  // whatever else the failure set going has run
    QCOMPARE(messages.texts,
             QStringList{kv::ResText(61761).arg(pdf, QString::fromStdString(kv::SystemErrorText(ENOTDIR)))});
    QCOMPARE(QDir(Out("")).entryList(QDir::Files | QDir::Hidden), before);
    doc->SetModifiedFlag(false);
    templ.CloseDocument();
}

// The window's print to a file on a disk that fills up: one message with the reason, and the file
// named is as it was (none, or the one printed before); a print that fits leaves exactly its PDF.
void AnoPrintTest::windowPrintToFullDisk() {
    KVTEST_ON_FULL_DISK(disk, "ano_print", "1m", "windowPrintToFullDisk");
    const QString bmp = Out("full_disk_photo.bmp");
    QImage photo(320, 240, QImage::Format_RGB888);
    photo.fill(QColor(128, 128, 128));
    QVERIFY(photo.save(bmp, "BMP"));
    const QString kept = disk + QStringLiteral("/kept.pdf");
    PrintAnswers answers(kept);
    kvtest::MessageRecorder messages;
    CAnoDocTemplate templ{0, false};
    auto* doc = static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(bmp, true));
    QVERIFY2(doc, qPrintable(messages.texts.join('|')));
    const auto print = [&](const QString& pdf) {
        fw::SetCurrentPrinter(PdfPrinter(pdf, false));
        QVERIFY(templ.CurrentFrame()->OnCommand(ID_FILE_PRINT_DIRECT));
    };
    print(kept);
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join('|')));
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
    QCOMPARE(PdfPages(kept), 1);
    kvtest::CheckPrintsOnFullDisk(disk, kept, messages.texts, print);
    doc->SetModifiedFlag(false);
    templ.CloseDocument();
}

// The annotation window's save dialogs (Save as, print page) open in the folder of the document's
// file; for a document without one, in the folder that dialog last saved into.
void AnoPrintTest::saveDialogsStartFolders() {
    const QString f = Out("folder_f"), g = Out("folder_g");
    QVERIFY(QDir().mkpath(f));
    QVERIFY(QDir().mkpath(g));
    QImage photo(320, 240, QImage::Format_RGB888);
    photo.fill(QColor(90, 120, 150));
    QVERIFY(photo.save(f + QStringLiteral("/photo.bmp"), "BMP"));
    kvtest::MessageRecorder messages;
    CAnoDocTemplate templ{0, false};
    CAPhotoView::SetMetafileNameDialog({});
    // Answers the next file dialog with `name` in `folder` (or cancels without one); gives the
    // folder it opened in.
    const auto answerFileDialog = [](const QString& name) {
        auto opened = std::make_shared<QString>();
        kvtest::WhenModal<QFileDialog>("the file dialog", [opened, name](QFileDialog* d) {
            *opened = d->directory().absolutePath();
            if (name.isEmpty()) {
                d->reject();
                return;
            }
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            static_cast<QDialog*>(d)->accept();  // the file dialog's own accept, as Save does
        });
        return opened;
    };
    const auto printPage = [&](const QString& name) {
        kvtest::WhenModal<CAPhotoPrintDlog>("the print dialog", [](CAPhotoPrintDlog* d) {
            QTest::mouseClick(Item<QPushButton>(d, kIdAnoPrint), Qt::LeftButton);
        });
        auto opened = answerFileDialog(name);
        templ.CurrentFrame()->View()->OnCommand(271);
        return *opened;
    };

    // A document made from an image has no file yet: the print page goes where it was saved last.
    auto* doc = static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(f + QStringLiteral("/photo.bmp"), true));
    QVERIFY2(doc, qPrintable(messages.texts.join('|')));
    QVERIFY(doc->PathName().isEmpty());
    printPage(g + QStringLiteral("/page.EMF"));
    QVERIFY(QFile::exists(g + QStringLiteral("/page.EMF")));
    QCOMPARE(printPage(QString()), g);

    // Saved as a document into F, both dialogs open in F.
    CAPhotoDoc::SetSaveDialogHook({});
    auto saveAs = answerFileDialog(f + QStringLiteral("/note.pvn"));
    QVERIFY(doc->DoSave(QString()));
    QCOMPARE(doc->PathName(), f + QStringLiteral("/note.pvn"));
    QCOMPARE(printPage(QString()), f);
    saveAs = answerFileDialog(QString());
    QVERIFY(!doc->DoSave(QString()));
    QCOMPARE(*saveAs, f);
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join('|')));
    doc->SetModifiedFlag(false);
    templ.CloseDocument();
}

// An overwrite refused in the file dialog and a write that failed leave the folder each dialog
// remembers: the print page dialog opens where it last wrote, the Save as setting stays.
void AnoPrintTest::refusedOrFailedSavesKeepStartFolders() {
    const QString f = Out("kept_f"), g = Out("kept_g"), h = Out("kept_h");
    for (const QString& d : {f, g, h}) QVERIFY(QDir().mkpath(d));
    QImage photo(320, 240, QImage::Format_RGB888);
    photo.fill(QColor(90, 120, 150));
    QVERIFY(photo.save(f + QStringLiteral("/photo.bmp"), "BMP"));
    for (const QString& name : {QStringLiteral("/page.EMF"), QStringLiteral("/note.pvn")}) {
        QFile old(h + name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    kvtest::MessageRecorder messages;
    CAnoDocTemplate templ{0, false};
    CAPhotoView::SetMetafileNameDialog({});
    CAPhotoDoc::SetSaveDialogHook({});
    // Answers the next file dialog with `name`, answering Qt's overwrite question with `replace`,
    // or cancels it without a name; gives the folder it opened in.
    const auto answerFileDialog = [](const QString& name, bool replace = true) {
        auto opened = std::make_shared<QString>();
        kvtest::WhenModal<QFileDialog>("the file dialog", [opened, name, replace](QFileDialog* d) {
            *opened = d->directory().absolutePath();
            if (name.isEmpty()) {
                d->reject();
                return;
            }
            if (QFileInfo::exists(name)) {
                kvtest::WhenModal<QMessageBox>("the overwrite question", [replace](QMessageBox* box) {
                    box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                });
            }
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            static_cast<QDialog*>(d)->accept();  // the file dialog's own accept, as Save does
            if (d->isVisible())
                d->reject();  // the overwrite was refused: the user gives up
        });
        return opened;
    };
    const auto printPage = [&](const QString& name, bool replace = true) {
        kvtest::WhenModal<CAPhotoPrintDlog>("the print dialog", [](CAPhotoPrintDlog* d) {
            QTest::mouseClick(Item<QPushButton>(d, kIdAnoPrint), Qt::LeftButton);
        });
        auto opened = answerFileDialog(name, replace);
        templ.CurrentFrame()->View()->OnCommand(271);
        return *opened;
    };
    const auto saveAsFolder = [] {
        return QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "AnoSaveAsFolder"));
    };

    auto* doc = static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(f + QStringLiteral("/photo.bmp"), true));
    QVERIFY2(doc, qPrintable(messages.texts.join('|')));
    printPage(g + QStringLiteral("/page.EMF"));
    QVERIFY(QFile::exists(g + QStringLiteral("/page.EMF")));
    kv::SetRegString(kv::kPreferenceSection, "AnoSaveAsFolder", g.toStdString());
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join('|')));

    // The print page: the overwrite refused, then a write that fails.
    printPage(h + QStringLiteral("/page.EMF"), false);
    QCOMPARE(printPage(QString()), g);
    kv::SetPageMetafileWriteHook([](int) { return false; });
    printPage(h + QStringLiteral("/page.EMF"));
    kv::SetPageMetafileWriteHook({});
    QCOMPARE(messages.texts, QStringList{kv::ResText(6131)});
    QCOMPARE(printPage(QString()), g);

    // Save as: the same two.
    answerFileDialog(h + QStringLiteral("/note.pvn"), false);
    QVERIFY(!doc->DoSave(QString()));
    QCOMPARE(saveAsFolder(), g);
    messages.texts.clear();
    kv::SetSaveWriteHook([](kv::CAtomicTarget&, const std::vector<uint8_t>&) {
        errno = EIO;
        return false;
    });
    answerFileDialog(h + QStringLiteral("/note.pvn"));
    QVERIFY(!doc->DoSave(QString()));
    kv::SetSaveWriteHook({});
    QCOMPARE(messages.texts,
             QStringList{kv::ResText(6131) + "\n" + QString::fromStdString(kv::SystemErrorText(EIO))});
    QCOMPARE(saveAsFolder(), g);
    for (const QString& name : {QStringLiteral("/page.EMF"), QStringLiteral("/note.pvn")}) {
        QFile kept(h + name);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }
    doc->SetModifiedFlag(false);
    templ.CloseDocument();
}

// The annotation window keeps no Exif data: a photo whose Exif says "turned" (Orientation 6), turned
// right, saved into a document and exported as a page, is a picture stored upright that says
// nothing else (no Orientation, read as top-left).
void AnoPrintTest::turnedPhotoExportsUpright() {
    const QString jpeg = Out("turned_camera.jpg");
    const QString command = QStringLiteral(
                                "convert -size 64x48 xc:red -fill blue -draw 'rectangle 0,0 15,11' '%1' && "
                                "exiftool -q -overwrite_original -Model=K-1 -Orientation#=6 '%1'")
                                .arg(jpeg);
    QCOMPARE(std::system(command.toLocal8Bit().constData()), 0);
    kvtest::MessageRecorder messages;
    CAnoDocTemplate templ{0, false};
    auto* doc = static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(jpeg, true));
    QVERIFY2(doc, qPrintable(messages.texts.join('|')));
    QVERIFY(templ.CurrentFrame()->View()->OnCommand(252));  // rotate right
    const QString saved = Out("turned.pvn");
    CAPhotoDoc::SetSaveDialogHook([saved](QString& name, int, bool& readOnly) {
        name = saved;
        readOnly = false;
        return true;
    });
    QVERIFY(doc->DoSave(QString()));
    CAPhotoDoc::SetSaveDialogHook({});
    templ.CloseDocument();
    doc = static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(saved, true));
    QVERIFY2(doc, qPrintable(messages.texts.join('|')));
    const QString folder = Out("turned_page");
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    kv::HtmlExport page(doc->Body(), folder.toStdString());
    QCOMPARE(int(page.Run({}).failure), int(kv::HtmlExport::Failure::None));
    const QStringList pictures = QDir(folder).entryList({QStringLiteral("*_000.jpg")}, QDir::Files);
    QCOMPARE(pictures.size(), 1);
    const QString picture = folder + QLatin1Char('/') + pictures.front();
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"),
                   {QStringLiteral("-s3"), QStringLiteral("-n"), QStringLiteral("-Orientation"), picture});
    QVERIFY(exiftool.waitForFinished());
    QCOMPARE(QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed(), QString());
    const QImage shown(picture);
    QCOMPARE(shown.size(), QSize(48, 64));
    const QColor corner = shown.pixelColor(44, 2);  // the blue corner, turned to the top right
    QVERIFY2(corner.blue() > 200 && corner.red() < 60, qPrintable(corner.name()));
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join('|')));
    templ.CloseDocument();
}

QTEST_MAIN(AnoPrintTest)
#include "ano_print_test.moc"
