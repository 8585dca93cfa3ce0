#include "dialogs/splash_dlog.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

CSplashDlog::CSplashDlog(int minDisplayMs)
    : QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), minDisplayMs_(minDisplayMs) {
    Init();
}

CSplashDlog::CSplashDlog(QWidget* parent, int minDisplayMs)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), minDisplayMs_(minDisplayMs) {
    Init();
}

CSplashDlog::~CSplashDlog() {
    if (clicked_ || minDisplayMs_ <= 0 || !shownAt_)
        return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *shownAt_ + std::chrono::milliseconds(minDisplayMs_) - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return;
    // Wait without freezing: a visible splash keeps painting and a click on it ends the wait; a
    // closed about box lets the windows repaint but takes no input until the time is over.
    QEventLoop loop;
    QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);  // a coarse timer may end early
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec(isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void CSplashDlog::Init() {
    setModal(false);
    picture_ = LoadPicture();
    QSize size = picture_.isNull() ? QSize(kPictureWidth, kPictureHeight) : picture_.size();
    // Centred on the desktop; shrunk keeping its aspect ratio when the desktop is smaller.
    QRect desktop(0, 0, 1 << 16, 1 << 16);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        desktop = screen->geometry();
    if (size.width() > desktop.width() || size.height() > desktop.height())
        size = size.scaled(desktop.size(), Qt::KeepAspectRatio);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(desktop.center());
    setFixedSize(r.size());
    move(r.topLeft());
}

void CSplashDlog::Create() {
    show();
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QImage CSplashDlog::LoadPicture() {
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, kPictureHeight);
    sky.setColorAt(0.0, QColor(42, 95, 170));
    sky.setColorAt(1.0, QColor(166, 202, 240));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    // A photo with a marked area, the program's subject.
    const QRect photo(40, 60, 220, 160);
    p.fillRect(photo.adjusted(6, 6, 6, 6), QColor(0, 0, 0, 60));
    p.fillRect(photo, QColor(255, 251, 240));
    p.fillRect(photo.adjusted(10, 10, -10, -34), QColor(95, 135, 175));
    p.setPen(QPen(QColor(255, 200, 0), 3));
    p.drawEllipse(QRect(photo.left() + 60, photo.top() + 40, 80, 60));
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Noto Sans CJK JP"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(290, 90, 300, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kavero"));
    p.drawText(QRect(290, 140, 300, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Notaviser"));
    QFont small = title;
    small.setPixelSize(15);
    small.setBold(false);
    p.setFont(small);
    p.setPen(QColor(42, 0, 85));
    p.drawText(QRect(290, 210, 300, 24), Qt::AlignLeft | Qt::AlignVCenter, VersionText());
    return image;
}

QString CSplashDlog::VersionText() {
    return QStringLiteral("バージョン 7.3.2");
}

void CSplashDlog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    shownAt_ = std::chrono::steady_clock::now();
}

void CSplashDlog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture_.isNull())
        return;
    // Copied at its own size from the top-left corner; a smaller window shows a part of it.
    p.drawImage(QPoint(0, 0), picture_);
}

void CSplashDlog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        clicked_ = true;
        done(QDialog::Accepted);
        return;
    }
    QDialog::mousePressEvent(event);
}

void CSplashDlog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
