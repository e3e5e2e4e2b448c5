#pragma once

#include "PageSetup.h"

#include <QWidget>

#include <memory>

class QWebEngineView;
namespace Ui {
class CHtmlDlgWnd;
}

// A page of the tracking web platform. It loads once, shortly after it is
// first shown, whatever target the program finds for it: the automatic-login
// URL or the offline page.
class CHtmlDlgWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CHtmlDlgWnd)

public:
    static constexpr int kLoadDelayMs = 10;

    explicit CHtmlDlgWnd(web::PageSetup setup, QWidget *parent = nullptr);
    ~CHtmlDlgWnd() override;

    HtmlKind kind() const { return m_setup.kind; }
    QWebEngineView *view() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();

    std::unique_ptr<Ui::CHtmlDlgWnd> m_ui;
    web::PageSetup m_setup;
    bool m_loadArmed = false;
};
