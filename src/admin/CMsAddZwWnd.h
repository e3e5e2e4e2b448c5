#pragma once

#include "CMsNameListWnd.h"

// The positions page: lists the positions and adds one by name.
class CMsAddZwWnd final : public CMsNameListWnd {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsAddZwWnd)

public:
    explicit CMsAddZwWnd(CurrentUser &user, QWidget *parent = nullptr);
};
