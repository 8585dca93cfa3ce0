#pragma once
// The contact-sheet print preview: grid, page-number and image-information switches, caption font
// and printer setup, with a live preview of each page as the printer will print it. Print closes
// with OK (the view then starts printing), Close with Cancel.

#include "browser/contact_sheet.h"
#include "ui/dialog_ex.h"

#include <QPointer>

#include <functional>

class QGroupBox;
class QLabel;
class QPrinter;
class QRadioButton;
class QSpinBox;
class CButtonEx;

// Prepares the printer the preview draws for: the application's current printer, or null when the
// print preparation fails.
using PreviewPrinterSource = std::function<QPrinter*()>;
class CMainPrintDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kPrintSetupCommand = 57606;

    // `view` receives print setup (57606); `sheet` is the view's, changed in place.
    CMainPrintDlog(QWidget* view, CContactSheet* sheet, PreviewPrinterSource printerSource = {});
    ~CMainPrintDlog() override;

    int CurrentPage() const { return currentPage_; }
    QString PageIndicatorText() const;
    bool PreparationFailed() const { return preparationFailed_; }
    QPrinter* Printer() const { return printer_; }

    bool PreparePrinter(int page);
    void Repaginate();
    void OnPrevious();
    void OnNext();
    void OnFont();
    void OnPrinterSetup();

    QSpinBox* RowsEdit() const { return rows_; }
    QSpinBox* ColumnsEdit() const { return columns_; }
    QRadioButton* PageNumbersOn() const { return pageOn_; }
    QRadioButton* PageNumbersOff() const { return pageOff_; }
    QRadioButton* ImageInfoOn() const { return infoOn_; }
    QRadioButton* ImageInfoOff() const { return infoOff_; }
    CButtonEx* PreviousButton() const { return previous_; }
    CButtonEx* NextButton() const { return next_; }
    CButtonEx* PrintButton() const { return print_; }
    CButtonEx* CloseButton() const { return close_; }
    QWidget* Preview() const { return preview_; }

    // Draws the preview area: steel-blue ground, the paper and the page on it.
    void PaintPreview(QPainter& painter);

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnGridEdited(QSpinBox* edit, int32_t* field, int* lastValid);
    void UpdatePageControls();
    void Layout();

    QPointer<QWidget> view_;
    CContactSheet* sheet_;
    PreviewPrinterSource printerSource_;
    QPrinter* printer_ = nullptr;
    int currentPage_ = 1;
    bool preparationFailed_ = false;
    bool initialised_ = false;
    int lastRows_ = 3;
    int lastColumns_ = 3;

    QWidget* preview_ = nullptr;
    CButtonEx* previous_ = nullptr;
    QLabel* indicator_ = nullptr;
    CButtonEx* next_ = nullptr;
    QGroupBox* gridGroup_ = nullptr;
    QSpinBox* rows_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QGroupBox* pageGroup_ = nullptr;
    QRadioButton* pageOn_ = nullptr;
    QRadioButton* pageOff_ = nullptr;
    QGroupBox* infoGroup_ = nullptr;
    QRadioButton* infoOn_ = nullptr;
    QRadioButton* infoOff_ = nullptr;
    CButtonEx* font_ = nullptr;
    CButtonEx* setup_ = nullptr;
    CButtonEx* print_ = nullptr;
    CButtonEx* close_ = nullptr;
};
