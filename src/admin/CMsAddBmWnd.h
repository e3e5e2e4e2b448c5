#pragma once

#include "CMsNameListWnd.h"

// The departments page: lists the departments and adds one by name.
class CMsAddBmWnd final : public CMsNameListWnd {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsAddBmWnd)

public:
    explicit CMsAddBmWnd(CurrentUser &user, QWidget *parent = nullptr);
};
