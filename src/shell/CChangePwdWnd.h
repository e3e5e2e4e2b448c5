#pragma once

#include <QDialog>

class CurrentUser;
class QLineEdit;
class QPushButton;

// Everybody's own password: the current one and the new one twice. Closes
// once the server has taken the new one; a refusal leaves it open.
class CChangePwdWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CChangePwdWnd)

public:
    static constexpr char kAction[] = "updatePassWord";

    explicit CChangePwdWnd(const CurrentUser &user, QWidget *parent = nullptr);

    void reject() override;

private:
    void onOk();

    const CurrentUser &m_user;
    QLineEdit *m_current;
    QLineEdit *m_wanted;
    QLineEdit *m_again;
    QPushButton *m_ok;
    bool m_sending = false;
};
