/*
 * Shows one application read-only beside the signed-in approver's name, post and flow, and posts
 * the approver's decision through the FormSubmit member. The form is filled 500 ms after
 * construction. Until then the four date pickers show the current time, and the trail table stays
 * hidden unless the record carries a trail. Submit refuses when no decision is chosen, then passes
 * the submit helper a request built from copies of the client, record and user.
 */
#include "CApproTableWnd.h"

#include "DatePickers.h"
#include "FormRequests.h"
#include "Timestamps.h"
#include "app/ChoiceList.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/RequestWorker.h"
#include "ui_CApproTableWnd.h"

#include <QDateTime>
#include <QHeaderView>
#include <QStandardItemModel>

namespace {

// The decisions so far as rows of the trail table.
QStandardItemModel *TrailModel(const ApprovalTrail &trail, QObject *parent)
{
    // There are five columns, one per step member. Each cell repeats its text as its tooltip, so
    // long remarks can be read in full. fill parents the model to the table, so the model is
    // deleted with it.
    auto *model = new QStandardItemModel(0, 5, parent);
    model->setHorizontalHeaderLabels({QStringLiteral("审批环节"), QStringLiteral("审批人"),
        QStringLiteral("审批结果"), QStringLiteral("审批意见"), QStringLiteral("审批时间")});
    for (const ApprovalStep &step : trail) {
        QList<QStandardItem *> row;
        for (const QString &text : {step.position, step.approver, step.decision, step.remark,
                 timestamps::FormatLocalTime(step.date)}) {
            auto *item = new QStandardItem(text);
            item->setToolTip(text);
            row << item;
        }
        model->appendRow(row);
    }
    return model;
}

} // namespace

bool CApproTableWnd::Run(ApplicationRecord &record, const CurrentUser &user, QWidget *parent)
{
    CApproTableWnd form(record, user, parent);
    return form.exec() == QDialog::Accepted;
}

CApproTableWnd::CApproTableWnd(ApplicationRecord &record, const CurrentUser &user, QWidget *parent) :
    QDialog(parent), m_ui(std::make_unique<Ui::CApproTableWnd>()), m_record(record), m_user(user),
    m_submit(this, kCloseDelayMs)
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);

    // Until the fill, and for the pickers nobody fills, the pickers show now.
    const QDateTime now = QDateTime::currentDateTime();
    // All four pickers get the wire limit and start at the current time. The approval-date picker
    // is never set by fill, so it keeps showing the opening time.
    for (QDateTimeEdit *picker : {m_ui->IDC_DATETIME_AOT_DATA, m_ui->IDC_DATETIME_AOT_BEGDATA,
             m_ui->IDC_DATETIME_AOT_ENDDATA, m_ui->IDC_DATETIME_AOT_APPRODATA}) {
        datepickers::LimitToWire(picker);
        picker->setDateTime(now);
        // Shown, never read: they do not open.
        picker->setReadOnly(true);
    }

    // Shown once the fill finds the decisions so far; a server that sends
    // none leaves the form as it always was.
    m_ui->IDC_STA_AOT_TRAIL->hide();
    m_ui->IDC_LST_AOT_TRAIL->hide();

    connect(m_ui->IDC_BTN_AOT_SUBMIT, &QPushButton::clicked, this, &CApproTableWnd::onSubmit);
    connect(m_ui->IDC_BTN_AOT_CLOSE, &QPushButton::clicked, this, &CApproTableWnd::reject);

    // Every field and choice list stays empty for kFillDelayMs (500 ms) after construction.
    net::ApplyAfter(this, kFillDelayMs, [this] { fill(); });
}

CApproTableWnd::~CApproTableWnd() = default;

void CApproTableWnd::fill()
{
    ShowOnlyChoice(m_ui->IDC_CMB_AOT_DISMENT, m_record.appdisMentName);
    ShowOnlyChoice(m_ui->IDC_CMB_AOT_CARTYPE, m_record.appcarTypeName);
    ShowOnlyChoice(m_ui->IDC_CMB_AOT_ADDRESS, m_record.appdestinationName);

    // No decision until the approver picks one.
    m_ui->IDC_CMB_AOT_APPROVE->addItem(QStringLiteral("同意"));
    m_ui->IDC_CMB_AOT_APPROVE->addItem(QStringLiteral("不同意"));
    // Index -1 leaves currentText empty, which onSubmit reads as no decision taken.
    m_ui->IDC_CMB_AOT_APPROVE->setCurrentIndex(-1);

    m_ui->IDC_EDT_AOT_USER->setText(m_record.appUser);
    datepickers::ShowLocalTimeText(m_ui->IDC_DATETIME_AOT_DATA, m_record.appDate);
    m_ui->IDC_EDT_AOT_CAUSE->setText(m_record.appCause);
    m_ui->IDC_DATETIME_AOT_BEGDATA->setDateTime(QDateTime::fromSecsSinceEpoch(m_record.appstartDate));
    m_ui->IDC_DATETIME_AOT_ENDDATA->setDateTime(QDateTime::fromSecsSinceEpoch(m_record.appendDate));
    m_ui->IDC_EDT_AOT_ACCOMMEMBER->setText(m_record.appAccomUser);
    m_ui->IDC_EDT_AOT_REMATK->setPlainText(m_record.appotherDesc);
    m_ui->IDC_EDT_AOT_STATE->setText(m_record.appstateName);

    m_ui->IDC_EDT_AOT_APPROUSER->setText(m_user.name());
    m_ui->IDC_EDT_AOT_APPROPOST->setText(m_user.poName());
    m_ui->IDC_STA_AOT_FLOWCHART->setText(m_user.flows());

    // Only a record read with an approvals array has a trail. An empty array still shows the
    // table, with headers and no rows.
    if (m_record.trail) {
        QTableView *table = m_ui->IDC_LST_AOT_TRAIL;
        table->setModel(TrailModel(*m_record.trail, table));
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->horizontalHeader()->setStretchLastSection(true);
        m_ui->IDC_STA_AOT_TRAIL->show();
        table->show();
    }
}

void CApproTableWnd::onSubmit()
{
    // busy refuses a second decision while one is in flight.
    if (m_submit.busy())
        return;
    formrequests::Decision decision;
    decision.result = m_ui->IDC_CMB_AOT_APPROVE->currentText();
    if (decision.result.isEmpty()) {
        MessageBox::show(QStringLiteral("请选择审批状态"), MessageBox::Buttons::Ok, this);
        return;
    }
    decision.remark = m_ui->IDC_EDT_AOT_OPINION->text();

    const net::ActionClient client = m_user.actions();
    // The request lambda captures these copies rather than the form's references to the record and
    // the user.
    const ApplicationRecord record = m_record;
    const CurrentUser user = m_user;
    m_submit.run(m_ui->IDC_BTN_AOT_SUBMIT, [client, record, user, decision] {
        // The decision time is the clock when the request is written.
        const Json::Value members = formrequests::ReadOverMembers(record, user, decision, timestamps::Now());
        return client.call(formrequests::kReadOver, members, net::ActionTexts {});
    });
}
