/*
 * Asks for one date period in a modal dialog. onConfirm refuses a start that falls after the end;
 * otherwise it formats the period into m_period and accepts. Ask wraps creating and running the
 * dialog.
 */
#include "CMsRDAddTimeWnd.h"

#include "app/MessageBox.h"
#include "app/Skin.h"
#include "ui_CMsRDAddTimeWnd.h"

CMsRDAddTimeWnd::CMsRDAddTimeWnd(QWidget *parent) :
    QDialog(parent), m_ui(std::make_unique<Ui::CMsRDAddTimeWnd>())
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);
    const QDate today = QDate::currentDate();
    m_ui->IDC_DATETIME_1->setDate(today);
    m_ui->IDC_DATETIME_2->setDate(today);
    connect(m_ui->IDC_BTN_2, &QPushButton::clicked, this, &CMsRDAddTimeWnd::onConfirm);
    connect(m_ui->IDC_BTN_1, &QPushButton::clicked, this, &QDialog::reject);
}

CMsRDAddTimeWnd::~CMsRDAddTimeWnd() = default;

void CMsRDAddTimeWnd::onConfirm()
{
    const QDate start = m_ui->IDC_DATETIME_1->date();
    const QDate end = m_ui->IDC_DATETIME_2->date();
    // Equal dates pass and give a one-day period.
    if (start > end) {
        MessageBox::show(QStringLiteral("结束时间不能小于开始时间"), MessageBox::Buttons::Ok, this);
        return;
    }
    const QString format = QStringLiteral("yyyy/MM/dd");
    // CMsRDetailWnd compares these exact strings to refuse duplicate holiday rows.
    m_period = start.toString(format) + QLatin1Char('-') + end.toString(format);
    accept();
}

std::optional<QString> CMsRDAddTimeWnd::Ask(QWidget *parent)
{
    // The dialog lives on the stack, so the period is read before Ask returns.
    CMsRDAddTimeWnd dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.period();
}
