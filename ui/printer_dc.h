#pragma once

// The printer the print paths draw on: the application's current printer (the framework's: the
// desktop's default printer, or the PDF stand-in when none is installed), or a PDF file.

#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

class QPaintDevice;
class QPrinter;

class CPrinterDC {
public:
    // The application's current printer (not owned).
    CPrinterDC();
    // A PDF file as the printer (print to file, and the tests' printer).
    explicit CPrinterDC(const QString& pdfPath);
    ~CPrinterDC();
    CPrinterDC(const CPrinterDC&) = delete;
    CPrinterDC& operator=(const CPrinterDC&) = delete;

    bool HasDevice() const { return printer_ != nullptr; }
    QPrinter* Printer() const { return printer_; }

private:
    std::unique_ptr<QPrinter> owned_;
    QPrinter* printer_ = nullptr;
};

// The physical printing offset of the printer (the top-left of the printable area on the paper), in
// device pixels. 0 without a printer (the point is then (0, 0)), else 1.
int GetPrintingOffset(const QPrinter* printer, QPoint* offset);

// The printable area of a device in its pixels, or with a nonzero `unitsPerInch` converted to those
// units. 0, with the size untouched, without a device; else 1.
int GetPrintablePageSize(const QPaintDevice* device, QSize* size, int unitsPerInch);
