#pragma once

#include "ApplicationRecord.h"

#include <QDialog>

class CurrentUser;

// Approval form (placeholder until the form is built).
class CApproTableWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CApproTableWnd)

public:
    // Runs the form modally on record; true when it closed confirmed.
    static bool Run(ApplicationRecord &record, const CurrentUser &user, QWidget *parent);
};
