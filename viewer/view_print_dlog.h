#pragma once
// The viewer's print preview dialog: the page of the current printer with the image and its
// caption, printing at an entered size or resolution or fitted to the paper, the caption with the
// image information or the title, its font, and the choice of printer. Edits the view's print
// settings in place and ends with Print (OK) or Close.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include "platform/framework/printing.h"
#include "ui/dialog_ex.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class CViewerView;
struct ViewPrintSettings;

// Control ids of the dialog.
enum ViewPrintDlogId : int {
    kIdPrintPreviewArea = 1038,
    kIdPrintSizeGroup = 2724,
    kIdPrintAtResolution = 2725,
    kIdPrintFitToPaper = 2726,
    kIdPrintDpi = 2727,
    kIdPrintHeight = 2728,
    kIdPrintWidth = 2729,
    kIdPrintHeightLabel = 2730,
    kIdPrintWidthLabel = 2731,
    kIdPrintDpiUnit = 2732,
    kIdPrintHeightUnit = 2733,
    kIdPrintWidthUnit = 2734,
    kIdPrintInfoGroup = 2721,
    kIdPrintInfoYes = 2722,
    kIdPrintInfoNo = 2723,
    kIdPrintFont = 2331,
    kIdPrintSetup = 2332,
    kIdPrintPrint = 1059,
    kIdPrintClose = 1060,
};

class CViewPrintDlog : public CDialogEx {
    Q_OBJECT
public:
    CViewPrintDlog(QWidget* parent, CViewerView* view, ViewPrintSettings* settings);
    ~CViewPrintDlog() override;

    // Millimetres to printer pixels, and printer pixels to the millimetres an edit shows.
    static int MmToPixels(int mm, int resolution);
    static QString PixelsToMmText(int pixels, int resolution);

    // Ends at once with Cancel when the printer cannot be prepared.
    int DoModal() override;

    int PrintedWidth() const { return width_; }
    int PrintedHeight() const { return height_; }
    int MaximumWidth() const { return maxWidth_; }
    int MaximumHeight() const { return maxHeight_; }
    int MinimumResolution() const { return minResolution_; }
    QSize PageSize() const { return pageSize_; }
    QRect PreviewRect() const;
    QRect PaperRect() const;

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool SetupPrinter(int page);
    void RefreshPage();
    void ComputeMaximumSize();
    void SetWidth(int pixels);
    void SetHeight(int pixels);
    void Apply();
    void Recompute();
    void ShowTexts();
    void HeightChanged();
    void WidthChanged();
    void ResolutionChanged();
    int HeightFromDpi(int dpi) const;
    int WidthFromDpi(int dpi) const;
    int Resolution() const;
    void OnHeightEdited();
    void OnWidthEdited();
    void OnResolutionEdited();
    void OnPrintSizeRadio();
    void OnImageInfoRadio();
    void OnFont();
    void OnPrinterSetup();
    void OnPrint();
    void LayoutControls();
    void DrawPreview(QPainter& painter);
    QRect ClientRect() const;

    CViewerView* view_;
    ViewPrintSettings* settings_;
    fw::PrintInfo info_;
    bool prepared_ = false;
    QSize pageSize_;
    QPoint pageOffset_;
    int width_ = 0;
    int height_ = 0;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
    int minResolution_ = 0;
    QString dpiText_, heightText_, widthText_;

    QWidget* preview_ = nullptr;
    QGroupBox* sizeGroup_ = nullptr;
    QRadioButton* atResolution_ = nullptr;
    QRadioButton* fitToPaper_ = nullptr;
    QLineEdit* dpiEdit_ = nullptr;
    QLineEdit* heightEdit_ = nullptr;
    QLineEdit* widthEdit_ = nullptr;
    QList<QWidget*> sizeFields_;  // the three edits with their labels and units
    QGroupBox* infoGroup_ = nullptr;
    QRadioButton* infoYes_ = nullptr;
    QRadioButton* infoNo_ = nullptr;
    QPushButton* font_ = nullptr;
    QPushButton* setup_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* close_ = nullptr;
    QList<QWidget*> sizeList_;    // the print-size group with its controls
    QList<QWidget*> infoList_;    // the image-information group with its radios
    QList<QWidget*> buttonList_;  // printer setup, print and close
};
