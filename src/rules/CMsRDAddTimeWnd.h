#pragma once

#include <QDialog>

#include <memory>
#include <optional>

namespace Ui {
class CMsRDAddTimeWnd;
}

// Asks for one holiday period: a start and an end date, both opening on today.
class CMsRDAddTimeWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsRDAddTimeWnd)

public:
    explicit CMsRDAddTimeWnd(QWidget *parent = nullptr);
    ~CMsRDAddTimeWnd() override;

    // "YYYY/MM/DD-YYYY/MM/DD" once confirmed.
    QString period() const { return m_period; }

    // Runs the dialog modally; the period, or nullopt when closed.
    static std::optional<QString> Ask(QWidget *parent);

private:
    void onConfirm();

    std::unique_ptr<Ui::CMsRDAddTimeWnd> m_ui;
    QString m_period;
};
