#pragma once

#include "ApplicationRecord.h"

#include <QDialog>

class CurrentUser;

// Dispatch form (placeholder until the form is built).
class CDispatchTableWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDispatchTableWnd)

public:
    // Runs the form modally on record; true when it closed confirmed.
    static bool Run(ApplicationRecord &record, const CurrentUser &user, QWidget *parent);
};
