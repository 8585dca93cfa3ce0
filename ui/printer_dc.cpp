/*
 * Binds a print to either the shared current printer or a PDF printer of its own, and measures a
 * device's margins and printable size.
 */
#include "ui/printer_dc.h"

#include <QPageLayout>
#include <QPaintDevice>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/framework/printing.h"

CPrinterDC::CPrinterDC() : printer_(&fw::CurrentPrinter()) {}

// owned_ is declared before printer_, so the QPrinter exists when printer_ takes its raw pointer.
CPrinterDC::CPrinterDC(const QString& pdfPath)
    : owned_(std::make_unique<QPrinter>(QPrinter::HighResolution)), printer_(owned_.get()) {
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(pdfPath);
}

CPrinterDC::~CPrinterDC() = default;

int GetPrintingOffset(const QPrinter* printer, QPoint* offset) {
    if (!printer) {
        if (offset) {
            *offset = QPoint(0, 0);
        }
        return 0;
    }
    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    const QRectF page = printer->pageRect(QPrinter::DevicePixel);
    if (offset) {
        *offset = (page.topLeft() - paper.topLeft()).toPoint();
    }
    return 1;
}

int GetPrintablePageSize(const QPaintDevice* device, QSize* size, int unitsPerInch) {
    if (!device || !size) {
        return 0;
    }
    int w = device->width(), h = device->height();
    // The product is formed in 64 bits, then truncated: 4800 pixels at 600 dpi with 254 units per
    // inch give 254 * 4800 / 600 = 2032.
    if (unitsPerInch != 0) {
        w = static_cast<int>(static_cast<long long>(unitsPerInch) * w / device->logicalDpiX());
        h = static_cast<int>(static_cast<long long>(unitsPerInch) * h / device->logicalDpiY());
    }
    *size = QSize(w, h);
    return 1;
}
