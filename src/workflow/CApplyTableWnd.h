#pragma once

#include "ApplicationRecord.h"

#include <QDialog>

class CurrentUser;

enum class ApplyFormMode { New = 7008, Modify = 7009 };

// Application form (placeholder until the form is built).
class CApplyTableWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CApplyTableWnd)

public:
    // Runs the form modally on record; true when it closed confirmed.
    static bool Run(ApplicationRecord &record, ApplyFormMode mode, const CurrentUser &user, QWidget *parent);
};
