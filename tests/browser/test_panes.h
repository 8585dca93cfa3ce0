// Stand-ins for the browser window's tree and function panes, for tests that run the view alone. The
// view's splitter takes the pane widgets over and deletes them with the view.
#pragma once

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

#include "browser/browser_panes.h"
#include "browser/zel_main_view.h"

namespace browser_test {

class TestTree : public BrowserTreePane {
public:
    QWidget* Widget() override {
        if (!widget)
            widget = new QWidget;
        return widget;
    }
    QString GetCurrentFolder() const override { return folder; }
    QString GetSelectedPath() const override { return folder; }
    bool IsFileSystemFolder() const override { return true; }
    QLineEdit* GetEditControl() const override { return nullptr; }
    void Refresh() override {}
    QPointer<QWidget> widget;
    QString folder;
};

class TestFunc : public BrowserFuncPane {
public:
    QWidget* Widget() override {
        if (!widget)
            widget = new QWidget;
        return widget;
    }
    void EnableButtons(bool annotation) override { enabled = annotation; }
    QPointer<QWidget> widget;
    bool enabled = false;
};

// The view shown offscreen at 1000 x 700 on the folder, with no frame and no function pane.
inline void ShowViewOn(CZelMainView& view, TestTree& tree, const std::string& folder) {
    tree.folder = QString::fromStdString(folder);
    view.SetPanes(&tree, nullptr);
    view.SetCommandSink([](int, bool) {});
    view.resize(1000, 700);
    view.OnInitialUpdate();
    view.show();
    QCoreApplication::processEvents();
}

}  // namespace browser_test
