// Contact sheets printed to PDF (checked with the poppler tools) and the print preview dialog.

#include "browser/contact_sheet.h"
#include "browser/main_print_dlog.h"

#include "tests/support/message_recorder.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "ui/owner_draw_button.h"
#include "ui/printer_dc.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

// An in-memory item source whose items can be told apart in the output: names count up from
// item00.jpg, widths from 4000, and the hue moves by 30 degrees, repeating after 12 items. The
// sheet is given a pointer to it, so each test declares it before the sheet.
class FakeItems : public ContactSheetItems {
public:
    explicit FakeItems(int count) {
        for (int i = 0; i < count; ++i) {
            ContactSheetItem item;
            item.name = QStringLiteral("item%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            item.modified = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
            item.pixelSize = QSize(4000 + i, 3000);
            item.thumbnail = QImage(160, 120, QImage::Format_RGB32);
            item.thumbnail.fill(QColor::fromHsv(i * 30 % 360, 200, 200));
            items.push_back(item);
        }
    }
    int ItemCount() const override { return static_cast<int>(items.size()); }
    ContactSheetItem Item(int index) const override { return items.at(static_cast<size_t>(index)); }
    std::vector<ContactSheetItem> items;
};

QString OutputPath(const QString& name) {
    return QString::fromStdString(kvtest::OutputDir().string()) + QLatin1Char('/') + name;
}

// Gives the program's standard output; the exit code is not looked at. A tool that cannot be
// started, or prints nothing, yields an empty string, so a check for expected text then fails.
QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Prints the sheet of `items` to a fresh PDF file; returns its path.
QString PrintToPdf(const FakeItems& items, const QString& name, bool pageNumbers, bool imageInfo) {
    const QString path = OutputPath(name);
    QFile::remove(path);
    CContactSheet sheet(&items);
    sheet.Settings().pageNumbers = pageNumbers ? 1 : 0;
    sheet.Settings().imageInfo = imageInfo ? 1 : 0;
    CPrinterDC printer(path);
    if (!PrintContactSheets(sheet, printer.Printer()))
        return QString();
    return path;
}

// The largest yMax of the word in a `pdftotext -bbox` page.
double WordBottom(const QString& pdf, const QString& word) {
    // Takes the yMax of the first match in the tool's output, or -1 if the word is absent. The
    // tool measures from the top of the page, so a larger value lies lower on the paper. Escaping
    // keeps the dot in a name such as item07.jpg literal.
    const QString html =
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression re(
        QStringLiteral("yMax=\"([0-9.]+)\">%1<").arg(QRegularExpression::escape(word)));
    const auto match = re.match(html);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

}  // namespace

class ContactSheetTest : public QObject {
    Q_OBJECT
private slots:
    void pagesAndCaptionsInPdf();
    void pageNumbersOffUseTheWholePage();
    void emptyListStartsNoJob();
    void captionText();
    void previewRepaginates();
    void previewOfAnEmptyFolder();
    void previewRangeMessage();
    void previewPrinterPreparation();
    void previewLayoutAndScreenshot();
};

void ContactSheetTest::pagesAndCaptionsInPdf() {
    // With 3 rows and 3 columns a page holds 9, so ten items are the fewest that leave one over
    // for a second page.
    const FakeItems items(10);
    const QString pdf = PrintToPdf(items, QStringLiteral("contact_sheet.pdf"), true, true);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(
        Run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));

    // 9 images on page 1, 1 on page 2, none bigger than a thumbnail.
    const QStringList lines = Run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split('\n');
    int perPage[3] = {0, 0, 0};
    // The first two lines of the list are the column titles and a rule. In the others, fields 0,
    // 2, 3 and 4 are page, type, width and height; entries of another type, such as soft masks,
    // and the empty last line are skipped.
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.simplified().split(' ');
        if (f.size() < 5 || f[2] != QLatin1String("image"))
            continue;
        const int page = f[0].toInt();
        QVERIFY(page == 1 || page == 2);
        ++perPage[page];
        QVERIFY2(f[3].toInt() <= 160 && f[4].toInt() <= 160, qPrintable(line));
    }
    QCOMPARE(perPage[1], 9);
    QCOMPARE(perPage[2], 1);

    const QString page1 = Run(QStringLiteral("pdftotext"), {"-f", "1", "-l", "1", "-layout", pdf, "-"});
    const QString page2 = Run(QStringLiteral("pdftotext"), {"-f", "2", "-l", "2", "-layout", pdf, "-"});
    QVERIFY(page1.contains(QStringLiteral("1/2")));
    QVERIFY(page2.contains(QStringLiteral("2/2")));
    for (int i = 0; i < 9; ++i) QVERIFY(page1.contains(items.items[static_cast<size_t>(i)].name));
    QVERIFY(page2.contains(QStringLiteral("item09.jpg")));
    QVERIFY(!page2.contains(QStringLiteral("item08.jpg")));
    QVERIFY(page1.contains(QStringLiteral("2024/05/06")));
    // Matches the first item alone, as the widths go up by one per item.
    QVERIFY(page1.contains(QStringLiteral("4000 x 3000")));

    // Without image information only the names.
    const QString bare = PrintToPdf(items, QStringLiteral("contact_sheet_bare.pdf"), true, false);
    const QString bareText = Run(QStringLiteral("pdftotext"), {bare, "-"});
    QVERIFY(bareText.contains(QStringLiteral("item00.jpg")));
    QVERIFY(!bareText.contains(QStringLiteral("2024/05/06")));
    QVERIFY(!bareText.contains(QStringLiteral(" x ")));
    // Draws page 1 as a PNG at 40 dpi for a person to look at; the test does not depend on its
    // result.
    QProcess::execute(QStringLiteral("pdftoppm"), {"-png", "-r", "40", "-f", "1", "-l", "1", pdf,
                                                   OutputPath(QStringLiteral("contact_sheet"))});
}

void ContactSheetTest::pageNumbersOffUseTheWholePage() {
    const FakeItems items(10);
    const QString on = PrintToPdf(items, QStringLiteral("contact_sheet_numbers_on.pdf"), true, true);
    const QString off = PrintToPdf(items, QStringLiteral("contact_sheet_numbers_off.pdf"), false, true);
    const QString offText = Run(QStringLiteral("pdftotext"), {off, "-"});
    QVERIFY(!offText.contains(QRegularExpression(QStringLiteral("\\b[12]/2\\b"))));
    // item07 is in the third and last row of page 1 (7 / 3 = 2 counting from zero). Switching the
    // numbers off gives their space to the grid, so the bottom row's caption must move down by
    // more than one point.
    const double bottomOn = WordBottom(on, QStringLiteral("item07.jpg"));
    const double bottomOff = WordBottom(off, QStringLiteral("item07.jpg"));
    QVERIFY(bottomOn > 0 && bottomOff > 0);
    QVERIFY2(bottomOff > bottomOn + 1, qPrintable(QStringLiteral("%1 vs %2").arg(bottomOff).arg(bottomOn)));
    // The first row does not move.
    QCOMPARE(WordBottom(off, QStringLiteral("item01.jpg")) < bottomOn, true);
}

// No items means no pages: the call still reports success, but it must not create a file. The old
// file is removed first, or its presence would say nothing about this run.
void ContactSheetTest::emptyListStartsNoJob() {
    const FakeItems none(0);
    const QString path = OutputPath(QStringLiteral("contact_sheet_empty.pdf"));
    QFile::remove(path);
    CContactSheet sheet(&none);
    CPrinterDC printer(path);
    QVERIFY(PrintContactSheets(sheet, printer.Printer()));
    QCOMPARE(sheet.Settings().pageCount, 0);
    QVERIFY(!QFile::exists(path));
}

void ContactSheetTest::captionText() {
    ContactSheetItem item;
    item.name = QStringLiteral("a.jpg");
    item.modified = QDateTime(QDate(2009, 1, 2), QTime(3, 4));
    QCOMPARE(ContactSheetCaption(item, false), QStringLiteral("a.jpg"));
    // With no pixel size set the caption still ends in a line break, leaving the third line empty;
    // once the size is known it fills that line.
    QCOMPARE(ContactSheetCaption(item, true), QStringLiteral("a.jpg\n2009/01/02\n"));
    item.pixelSize = QSize(640, 480);
    QCOMPARE(ContactSheetCaption(item, true), QStringLiteral("a.jpg\n2009/01/02\n640 x 480"));
}

void ContactSheetTest::previewRepaginates() {
    const FakeItems items(12);
    CContactSheet sheet(&items);
    sheet.Settings().rows = 1;
    CMainPrintDlog dialog(nullptr, &sheet);
    dialog.show();
    QCOMPARE(dialog.PageIndicatorText(), QStringLiteral("1/4"));
    QVERIFY(!dialog.PreviousButton()->isEnabled());
    QVERIFY(dialog.NextButton()->isEnabled());
    // There are 12 items at 1 x 3 per page, so 4 pages. Five steps from page 1 would lead to page
    // 6; the dialog stops at 4.
    for (int i = 0; i < 5; ++i) dialog.OnNext();
    QCOMPARE(dialog.PageIndicatorText(), QStringLiteral("4/4"));
    QVERIFY(dialog.PreviousButton()->isEnabled());
    QVERIFY(!dialog.NextButton()->isEnabled());
    // Nine items now fit a page, leaving 2 pages, and the shown page 4 is pulled back to the last
    // one.
    dialog.RowsEdit()->setValue(3);
    QCOMPARE(sheet.Settings().rows, 3);
    QCOMPARE(dialog.PageIndicatorText(), QStringLiteral("2/2"));
    QVERIFY(dialog.PreviousButton()->isEnabled());
    QVERIFY(!dialog.NextButton()->isEnabled());
    dialog.OnPrevious();
    QCOMPARE(dialog.PageIndicatorText(), QStringLiteral("1/2"));
    // The switches reach the view's settings without repaginating.
    dialog.PageNumbersOff()->setChecked(true);
    dialog.ImageInfoOff()->setChecked(true);
    QCOMPARE(sheet.Settings().pageNumbers, 0);
    QCOMPARE(sheet.Settings().imageInfo, 0);
    QCOMPARE(dialog.PageIndicatorText(), QStringLiteral("1/2"));
}

void ContactSheetTest::previewOfAnEmptyFolder() {
    const FakeItems none(0);
    CContactSheet sheet(&none);
    CMainPrintDlog dialog(nullptr, &sheet);
    dialog.show();
    QCOMPARE(dialog.PageIndicatorText(), QStringLiteral("1/0"));
    QVERIFY(!dialog.NextButton()->isEnabled());
    // The page starts at 1 even when there are none. The change of columns counts the pages again
    // and limits the current page to that count, which gives 0/0.
    dialog.ColumnsEdit()->setValue(2);
    QCOMPARE(dialog.PageIndicatorText(), QStringLiteral("0/0"));
    QVERIFY(!dialog.PreviousButton()->isEnabled());
    QVERIFY(!dialog.NextButton()->isEnabled());
}

void ContactSheetTest::previewRangeMessage() {
    const FakeItems items(5);
    CContactSheet sheet(&items);
    CMainPrintDlog dialog(nullptr, &sheet);
    dialog.show();
    kvtest::MessageRecorder messages;
    // 0 and 10 lie just outside the accepted range of 1 to 9. Each is refused with one message,
    // and both the box and the settings go back to 3.
    for (int bad : {0, 10}) {
        dialog.RowsEdit()->setValue(bad);
        QCOMPARE(dialog.RowsEdit()->value(), 3);
        QCOMPARE(sheet.Settings().rows, 3);
    }
    QCOMPARE(messages.texts.size(), 2);
    QVERIFY(messages.texts[0].contains(QStringLiteral("1")) &&
            messages.texts[0].contains(QStringLiteral("9")));
    // The two ends of the range are accepted without a message; 9 columns by 1 row hold all five
    // items on one page.
    dialog.ColumnsEdit()->setValue(9);
    dialog.RowsEdit()->setValue(1);
    QCOMPARE(sheet.Settings().columns, 9);
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(dialog.PageIndicatorText(), QStringLiteral("1/1"));
}

void ContactSheetTest::previewPrinterPreparation() {
    const FakeItems items(3);
    CContactSheet sheet(&items);
    {
        // No installed printer in this environment: the stand-in is PDF output.
        CMainPrintDlog dialog(nullptr, &sheet);
        dialog.show();
        QVERIFY(!dialog.PreparationFailed());
        QVERIFY(dialog.Printer() != nullptr);
        QVERIFY(dialog.isVisible());
        QCOMPARE(sheet.Settings().resolution, dialog.Printer()->logicalDpiY());
    }
    {
        // A printer source that returns null makes the preparation fail. DoModal must then return
        // Rejected without showing the dialog; the handler set below fails the test if it appears.
        CMainPrintDlog dialog(nullptr, &sheet, [] { return static_cast<QPrinter*>(nullptr); });
        kvtest::WhenModal<CMainPrintDlog>("the print preview",
                                          [](CMainPrintDlog*) { QFAIL("shown without a printer"); });
        QCOMPARE(dialog.DoModal(), int(QDialog::Rejected));
        QVERIFY(dialog.PreparationFailed());
    }
}

void ContactSheetTest::previewLayoutAndScreenshot() {
    const FakeItems items(10);
    CContactSheet sheet(&items);
    CPrinterDC pdf(OutputPath(QStringLiteral("unused.pdf")));
    CMainPrintDlog dialog(nullptr, &sheet, [&] { return pdf.Printer(); });
    dialog.show();
    for (const QSize size : {QSize(900, 640), QSize(780, 600)}) {
        dialog.resize(size);
        const QRect client = dialog.rect().marginsRemoved(dialog.NonClientMargins());
        const QRect close = dialog.CloseButton()->geometry();
        // Both right edges are counted the same way, as left + width - 1, so the difference is the
        // plain gap. With no frame margins, a width of 900 puts the client edge at 899 and the
        // button's at 883.
        QCOMPARE(client.right() - close.right(), 16);
        QCOMPARE(client.bottom() - close.bottom(), 8);
    }
    QVERIFY(dialog.Preview()->width() > 100 && dialog.Preview()->height() > 100);
    QVERIFY(dialog.grab().save(OutputPath(QStringLiteral("main_print_dlog.png"))));
}

// Supplies main with the application object the widgets need. The generated .moc file is included
// after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ContactSheetTest)
#include "contact_sheet_test.moc"
