#pragma once

// The printer the print paths draw on: the desktop's default printer with the application's printer
// settings, or a PDF file. Without a printer there is no device.

#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

class QPaintDevice;
class QPrinter;

class CPrinterDC {
public:
    // The default printer; no device when the system has none.
    CPrinterDC();
    // A PDF file as the printer (print to file, and the tests' printer).
    explicit CPrinterDC(const QString& pdfPath);
    ~CPrinterDC();
    CPrinterDC(const CPrinterDC&) = delete;
    CPrinterDC& operator=(const CPrinterDC&) = delete;

    bool HasDevice() const { return printer_ != nullptr; }
    QPrinter* Printer() const { return printer_.get(); }

private:
    std::unique_ptr<QPrinter> printer_;
};

// The physical printing offset of the printer (the top-left of the printable area on the paper), in
// device pixels. 0 without a printer (the point is then (0, 0)), else 1.
int GetPrintingOffset(const QPrinter* printer, QPoint* offset);

// The printable area of a device in its pixels, or with a nonzero `unitsPerInch` converted to those
// units. 0, with the size untouched, without a device; else 1.
int GetPrintablePageSize(const QPaintDevice* device, QSize* size, int unitsPerInch);
