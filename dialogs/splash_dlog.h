#pragma once
// The program's picture as the start-up splash (modeless, shown at least a given time) and as the
// about box (modal). A click closes it at once and cancels the remaining wait.

#include <QDialog>
#include <QImage>

#include <chrono>
#include <optional>

class CSplashDlog : public QDialog {
    Q_OBJECT
public:
    // The splash: no parent, created and shown with Create().
    explicit CSplashDlog(int minDisplayMs);
    // The about box: run modally with exec().
    CSplashDlog(QWidget* parent, int minDisplayMs);
    // Waits out the rest of the minimum display time unless the user clicked (also during the wait).
    ~CSplashDlog() override;

    // Shows the splash modeless and paints it at once.
    void Create();
    bool WasClicked() const { return clicked_; }
    const QImage& Picture() const { return picture_; }

    // The size of the program's picture.
    static constexpr int kPictureWidth = 609;
    static constexpr int kPictureHeight = 340;
    // The picture stored with the program; a drawn stand-in of the same size until then.
    static QImage LoadPicture();
    // The version line the drawn picture carries.
    static QString VersionText();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Init();

    QImage picture_;
    int minDisplayMs_ = 0;
    std::optional<std::chrono::steady_clock::time_point> shownAt_;
    bool clicked_ = false;
};
