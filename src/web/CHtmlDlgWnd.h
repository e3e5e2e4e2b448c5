#pragma once

#include <QWidget>

class CurrentUser;

enum class HtmlKind { Statistics = 1, Map = 2 };

// A page of the tracking web platform (placeholder until the web view is built).
class CHtmlDlgWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CHtmlDlgWnd)

public:
    CHtmlDlgWnd(HtmlKind kind, const CurrentUser &user, QWidget *parent = nullptr);
    HtmlKind kind() const { return m_kind; }

private:
    HtmlKind m_kind;
    const CurrentUser &m_user;
};
