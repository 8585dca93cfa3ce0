#pragma once

// The print preview of the annotation window: the pages as they will print, the columns, the
// options (extracted image, area outlines, page numbers, date), header and footer, the text font,
// the contents to print (ticked in a tree of the top-level contents) and the printer. Ends with 1
// for Print (or Save in metafile mode) and 2 for Close.

#include "platform/framework/printing.h"
#include "ui/dialog_ex.h"

#include <QList>
#include <QRect>
#include <functional>

class CStatusPrompt;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
namespace kv {
class AnoPrinting;
class CAPhotoTree;
}  // namespace kv

enum APhotoPrintDlogId : int {
    kIdAnoColumnsSpin = 1032,
    kIdAnoColumns = 1033,
    kIdAnoExtractedOn = 1034,
    kIdAnoExtractedOff = 1035,
    kIdAnoPageNumberOn = 1036,
    kIdAnoPageNumberOff = 1037,
    kIdAnoPreview = 1038,
    kIdAnoPageNumberGroup = 1039,
    kIdAnoExtractedGroup = 1040,
    kIdAnoColumnsLabel = 1041,
    kIdAnoColumnsUnit = 1042,
    kIdAnoPageText = 1043,
    kIdAnoAreaGroup = 1044,
    kIdAnoAreaOn = 1045,
    kIdAnoAreaOff = 1046,
    kIdAnoDateGroup = 1047,
    kIdAnoDateOn = 1048,
    kIdAnoDateOff = 1049,
    kIdAnoTree = 1051,
    kIdAnoPrint = 1059,
    kIdAnoClose = 1060,
    kIdAnoHeader = 2086,
    kIdAnoPrevious = 2329,
    kIdAnoNext = 2330,
    kIdAnoFont = 2331,
    kIdAnoSetup = 2332,
    kIdAnoFooter = 2717,
    kIdAnoHeaderLabel = 2718,
    kIdAnoFooterLabel = 2719,
};

class CAPhotoPrintDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 914;

    // The printing state is the view's; in metafile mode the dialog chooses the page to save.
    CAPhotoPrintDlog(QWidget* owner, kv::AnoPrinting& printing, bool metafileMode);
    ~CAPhotoPrintDlog() override;

    // Ends at once with 2 when printer matching or the printer's preparation fails.
    int DoModal() override;
    // The page shown (1 before the printer was prepared).
    int GetCurrentPage() const;
    QRect PreviewRect() const;
    QRect PaperRect() const;
    kv::CAPhotoTree* Tree() const { return tree_; }
    // The window's status prompt, switched off while the font and printer set-up dialogs run.
    void SetStatusPrompt(CStatusPrompt* prompt) { prompt_ = prompt; }

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool PreparePrinter(int page);
    void Repaginate(bool newMargins);
    void UpdatePageControls();
    void ReadPrintList();
    void OnRadio();
    void OnColumnsEdited();
    void OnHeaderEdited(QLineEdit* edit, QString& text);
    // Runs a nested dialog with the window's status prompt switched off.
    bool WithoutPrompt(const std::function<bool()>& run);
    void OnFont();
    void OnPrinterSetup();
    void LayoutControls();
    void DrawPreview(QPainter& painter);
    QRect ClientRect() const;
    QRadioButton* AddRadio(const QString& text, const QRect& du, int id);

    kv::AnoPrinting& printing_;
    CStatusPrompt* prompt_ = nullptr;
    bool metafileMode_;
    fw::PrintInfo info_;
    bool prepared_ = false;
    bool initialised_ = false;
    int lastColumns_ = 2;
    QString header_;
    QString footer_;

    QWidget* preview_ = nullptr;
    kv::CAPhotoTree* tree_ = nullptr;
    QLineEdit* columns_ = nullptr;
    QScrollBar* spin_ = nullptr;
    QRadioButton* radios_[8] = {};  // on/off pairs: extracted image, area, page number, date
    QLineEdit* headerEdit_ = nullptr;
    QLineEdit* footerEdit_ = nullptr;
    QLabel* headerLabel_ = nullptr;
    QLabel* footerLabel_ = nullptr;
    QLabel* pageText_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* font_ = nullptr;
    QPushButton* setup_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* close_ = nullptr;
    QList<QWidget*> optionList_;
    QList<QWidget*> buttonList_;
    QList<QWidget*> navigationList_;
    QList<QGroupBox*> groups_;
};
