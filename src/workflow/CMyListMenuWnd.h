#pragma once

#include "ListMode.h"

#include <QWidget>

class CurrentUser;

// Application list page (placeholder until the list is built).
class CMyListMenuWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMyListMenuWnd)

public:
    CMyListMenuWnd(const CurrentUser &user, QWidget *parent = nullptr);

    // Switches to mode and reloads.
    void SetListMode(ListMode mode);
    ListMode listMode() const { return m_mode; }

signals:
    // A load for mode has started.
    void loadStarted(ListMode mode);

private:
    const CurrentUser &m_user;
    ListMode m_mode = ListMode::Applications;
};
