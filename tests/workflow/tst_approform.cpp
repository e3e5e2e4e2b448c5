// The approval form as the approver and the server see it.
#include "FormTestSupport.h"
#include "Makers.h"
#include "PageTest.h"
#include "workflow/CApproTableWnd.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

// Each test builds its form through open(), which reads m_record and m_user at the moment it is
// called. A test that changes m_record must do so before calling open(), and filled() must succeed
// before any filled-in value is checked.
class TestApproForm : public PageTest {
    Q_OBJECT

private slots:
    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void emptyUntilFilled();
    void filledWithApplicationAndApprover();
    void decisionBody_data();
    void decisionBody();
    void applicationDate_data();
    void applicationDate();
    void trail_data();
    void trail();

private:
    void prepare() override;
    std::unique_ptr<CApproTableWnd> open();
    static bool filled(CApproTableWnd *form);
    static void decide(CApproTableWnd *form, const QString &result, const QString &remark);

    // The application the form shows. prepare() gives it MakeRecord()'s contents, and a test may
    // edit its fields before open().
    ApplicationRecord m_record;
};

void TestApproForm::prepare()
{
    // Every read-over submission is answered with kAccepted, so submits take the accepted path
    // unless a test sets another reply.
    m_replies->set("empReadOver", kAccepted);
    m_user = MakeUser(m_server);
    m_record = MakeRecord();
}

std::unique_ptr<CApproTableWnd> TestApproForm::open()
{
    auto form = std::make_unique<CApproTableWnd>(m_record, m_user);
    form->show();
    return form;
}

bool TestApproForm::filled(CApproTableWnd *form)
{
    // The decision list starts empty and gains entries only when the form is filled, so a
    // non-empty list marks the fill as done. qWaitFor returns false after its default timeout, and
    // callers turn that into a QVERIFY failure.
    return QTest::qWaitFor([form] { return child<QComboBox>(form, "IDC_CMB_AOT_APPROVE")->count() > 0; });
}

void TestApproForm::decide(CApproTableWnd *form, const QString &result, const QString &remark)
{
    auto *decision = child<QComboBox>(form, "IDC_CMB_AOT_APPROVE");
    // findText returns -1 for a text not in the list, and index -1 leaves no decision chosen.
    decision->setCurrentIndex(decision->findText(result));
    child<QLineEdit>(form, "IDC_EDT_AOT_OPINION")->setText(remark);
}

void TestApproForm::controlsAndCaptions_data()
{
    // Each entry gives an object name and the text expected on it, and most give a third object
    // name. The group box and the two buttons have no third name.
    AddCaptionRows({{"IDC_STA_AOT_USER", "申请人", "IDC_EDT_AOT_USER"},
        {"IDC_STA_AOT_DATA", "申请日期", "IDC_DATETIME_AOT_DATA"},
        {"IDC_STA_AOT_DISMENT", "用车部门", "IDC_CMB_AOT_DISMENT"},
        {"IDC_STA_AOT_CARTYPE", "申请车型", "IDC_CMB_AOT_CARTYPE"},
        {"IDC_STA_AOT_ADDRESS", "目的地", "IDC_CMB_AOT_ADDRESS"},
        {"IDC_STA_AOT_CAUSE", "用车事由", "IDC_EDT_AOT_CAUSE"},
        {"IDC_STA_AOT_BEGMILEAGE", "起始里程", "IDC_EDT_AOT_BEGMILEAGE"},
        {"IDC_STA_AOT_ENDMILEAGE", "结束里程", "IDC_EDT_AOT_ENDMILEAGE"},
        {"IDC_STA_AOT_BEGDATA", "申请用车时间", "IDC_DATETIME_AOT_BEGDATA"},
        {"IDC_STA_AOT_ENDDATA", "预计还车时间", "IDC_DATETIME_AOT_ENDDATA"},
        {"IDC_STA_AOT_ACCOMMEMBER", "随行人员", "IDC_EDT_AOT_ACCOMMEMBER"},
        {"IDC_STA_AOT_REMATK", "其他说明", "IDC_EDT_AOT_REMATK"},
        {"IDC_STA_AOT_STATE", "当前状态", "IDC_EDT_AOT_STATE"},
        {"IDC_STA_AOT_APPROVE", "审批", "IDC_CMB_AOT_APPROVE"},
        {"IDC_STA_AOT_APPROUSER", "审批人", "IDC_EDT_AOT_APPROUSER"},
        {"IDC_STA_AOT_APPRODATA", "审批时间", "IDC_DATETIME_AOT_APPRODATA"},
        {"IDC_STA_AOT_APPROPOST", "审批人职位", "IDC_EDT_AOT_APPROPOST"},
        {"IDC_STA_AOT_OPINION", "备注", "IDC_EDT_AOT_OPINION"},
        {"IDC_STA_AOT_FLOWCHARTS", "审批流程", "IDC_STA_AOT_FLOWCHART"}, {"IDC_STA_AOT", "审批信息"},
        {"IDC_BTN_AOT_SUBMIT", "提交"}, {"IDC_BTN_AOT_CLOSE", "关闭"}});
}

void TestApproForm::controlsAndCaptions()
{
    auto form = open();
    QCOMPARE(form->objectName(), QStringLiteral("IDW_APPROTABLE"));
    CheckCaptionRow(form.get());
    // The decision list is included: every choice must come from its entries, never from typed
    // text.
    for (const char *list :
        {"IDC_CMB_AOT_DISMENT", "IDC_CMB_AOT_CARTYPE", "IDC_CMB_AOT_ADDRESS", "IDC_CMB_AOT_APPROVE"})
        QVERIFY(!child<QComboBox>(form.get(), list)->isEditable());
    // The application's fields and the approver's name and post are display only. The opinion line
    // checked below is the one line the approver types in.
    for (const char *shown :
        {"IDC_EDT_AOT_USER", "IDC_EDT_AOT_CAUSE", "IDC_EDT_AOT_BEGMILEAGE", "IDC_EDT_AOT_ENDMILEAGE",
            "IDC_EDT_AOT_ACCOMMEMBER", "IDC_EDT_AOT_STATE", "IDC_EDT_AOT_APPROUSER", "IDC_EDT_AOT_APPROPOST"})
        QVERIFY2(child<QLineEdit>(form.get(), shown)->isReadOnly(), shown);
    QVERIFY(child<QPlainTextEdit>(form.get(), "IDC_EDT_AOT_REMATK")->isReadOnly());
    QVERIFY(!child<QLineEdit>(form.get(), "IDC_EDT_AOT_OPINION")->isReadOnly());
    for (const char *picker : {"IDC_DATETIME_AOT_DATA", "IDC_DATETIME_AOT_BEGDATA",
             "IDC_DATETIME_AOT_ENDDATA", "IDC_DATETIME_AOT_APPRODATA"}) {
        // Each picker keeps its calendar popup style yet must be read-only, so both properties are
        // checked.
        QVERIFY(child<QDateTimeEdit>(form.get(), picker)->calendarPopup());
        // Nothing read from them is sent: they show, and do not open.
        QVERIFY2(child<QDateTimeEdit>(form.get(), picker)->isReadOnly(), picker);
    }
}

void TestApproForm::emptyUntilFilled()
{
    auto form = open();
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_AOT_USER")->text(), QString());
    // This empty decision list is what filled() waits to see change.
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_AOT_APPROVE")->count(), 0);

    // Before the fill there is no decision to send.
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    // m_boxes records the text of each message box in order. Here exactly one prompt, asking for
    // an approval state, is expected.
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请选择审批状态")});
    QVERIFY(filled(form.get()));

    // After it, still none until the approver picks one.
    m_boxes->clear();
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请选择审批状态")});
    // Settle lets queued work run, so any request the two clicks had started would be recorded
    // before the empty check below.
    Settle();
    QVERIFY(m_server.requestsFor("empReadOver").empty());
    // A refused submit keeps the form open for the approver to choose.
    QVERIFY(form->isVisible());
}

void TestApproForm::filledWithApplicationAndApprover()
{
    auto form = open();
    QVERIFY(filled(form.get()));
    CApproTableWnd *f = form.get();

    auto *decision = child<QComboBox>(f, "IDC_CMB_AOT_APPROVE");
    // Two choices, agree then disagree, with none chosen, so an untouched form cannot send a
    // decision.
    QCOMPARE(decision->count(), 2);
    QCOMPARE(decision->itemText(0), QStringLiteral("同意"));
    QCOMPARE(decision->itemText(1), QStringLiteral("不同意"));
    QCOMPARE(decision->currentIndex(), -1);

    // CheckShowsRecord checks the application fields under the AOT name prefix; the checks below
    // cover what only this form shows.
    CheckShowsRecord(f, "AOT");
    // The approver, not the applicant.
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_APPROUSER")->text(), QStringLiteral("张三"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_APPROPOST")->text(), QStringLiteral("调度员"));
    // Mileage stays empty, whatever the record holds.
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_BEGMILEAGE")->text(), QString());
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_ENDMILEAGE")->text(), QString());
    // The application's one-entry lists look read-only and do not open; the decision does.
    for (const char *shown : {"IDC_CMB_AOT_DISMENT", "IDC_CMB_AOT_CARTYPE", "IDC_CMB_AOT_ADDRESS"}) {
        auto *list = child<QComboBox>(f, shown);
        // QComboBox has no built-in readOnly, so this is a dynamic property read through
        // property(). A click and Alt+Down, the usual two ways to open a combo box, must both
        // leave the popup closed.
        QVERIFY2(list->property("readOnly").toBool(), shown);
        QTest::mouseClick(list, Qt::LeftButton);
        QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
        QVERIFY2(!list->view()->isVisible(), shown);
    }
    QVERIFY(!decision->property("readOnly").toBool());
    QTest::mouseClick(decision, Qt::LeftButton);
    // The popup appears through the event loop, so QTRY_VERIFY retries until it is visible;
    // hidePopup then closes it before the form goes away.
    QTRY_VERIFY(decision->view()->isVisible());
    decision->hidePopup();
}

void TestApproForm::decisionBody_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("remark");
    QTest::newRow("agree") << QStringLiteral("同意") << QStringLiteral("注意安全");
    // A disagreement with an empty remark must still be sent, with the empty remark passed to
    // ReadOverBody.
    QTest::newRow("disagree, no remark") << QStringLiteral("不同意") << QString();
}

void TestApproForm::decisionBody()
{
    QFETCH(QString, result);
    QFETCH(QString, remark);

    auto form = open();
    QVERIFY(filled(form.get()));
    decide(form.get(), result, remark);
    // The expected body is built from the same result and remark entered above, so each data row
    // checks that both reach the server unchanged.
    SubmitAndCheck(m_server, form.get(), "IDC_BTN_AOT_SUBMIT", "empReadOver", ReadOverBody(result, remark),
        "readOverDate");
    // A successful submit shows no message box at all.
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestApproForm::applicationDate_data()
{
    QTest::addColumn<QString>("appDate");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the application's")
        << QStringLiteral("2015-01-01 09:30:00") << QStringLiteral("2015-01-01 09:30:00");
    // An empty date and an unparsable one give the same one-space text. A valid date comes back in
    // the same yyyy-MM-dd HH:mm:ss form it was given.
    QTest::newRow("none") << QString() << QStringLiteral(" ");
    QTest::newRow("not a date") << QStringLiteral("昨天") << QStringLiteral(" ");
}

void TestApproForm::applicationDate()
{
    QFETCH(QString, appDate);
    QFETCH(QString, shown);
    // Set before open(), since the form is built from the record as it is then.
    m_record.appDate = appDate;
    auto form = open();
    QVERIFY(filled(form.get()));
    // Never today's date in place of the application's.
    QCOMPARE(child<QDateTimeEdit>(form.get(), "IDC_DATETIME_AOT_DATA")->text(), shown);
}

void TestApproForm::trail_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("rows"); // each row's cells joined by "|"

    // With sent false, the record's trail stays unset and the table and its label must be hidden.
    // An empty trail that was sent (next row) must still show them.
    QTest::newRow("server without trail") << false << QStringList();
    QTest::newRow("nobody decided yet") << true << QStringList();
    // The first row's empty remark gives two bars in a row. The second row's bold tags must come
    // back from the model as the same text.
    QTest::newRow("two decisions")
        << true
        << QStringList {QStringLiteral("科长|李四|自动跳过|申请人是科长的唯一人选|2015-01-01 08:10:00"),
               QStringLiteral("处长|<b>赵六</b>|同意||2015-01-01 08:26:40")};
}

void TestApproForm::trail()
{
    QFETCH(bool, sent);
    QFETCH(QStringList, rows);
    if (sent) {
        auto trail = std::make_shared<ApprovalTrail>();
        for (const QString &row : rows) {
            // The row is split back into five cells. c[4] is parsed as local time and stored as
            // whole seconds since the epoch in an int32_t.
            const QStringList c = row.split(QLatin1Char('|'));
            trail->append({c[0], c[1], c[2], c[3],
                static_cast<int32_t>(
                    QDateTime::fromString(c[4], QStringLiteral("yyyy-MM-dd HH:mm:ss")).toSecsSinceEpoch())});
        }
        m_record.trail = trail;
    }
    auto form = open();
    QVERIFY(filled(form.get()));
    auto *table = child<QTableView>(form.get(), "IDC_LST_AOT_TRAIL");
    // Table and label visibility follows whether a trail came with the record, even when that
    // trail has no rows.
    QCOMPARE(table->isVisible(), sent);
    QCOMPARE(child<QLabel>(form.get(), "IDC_STA_AOT_TRAIL")->isVisible(), sent);
    if (!sent)
        return;
    QCOMPARE(table->accessibleName(), QStringLiteral("审批记录"));
    const QAbstractItemModel *model = table->model();
    QStringList headers, shown;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    // Five columns in this order, matching the five cells of each data row.
    QCOMPARE(headers,
        (QStringList {QStringLiteral("审批环节"), QStringLiteral("审批人"), QStringLiteral("审批结果"),
            QStringLiteral("审批意见"), QStringLiteral("审批时间")}));
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        // Cells are joined with the same bar, so each row compares as one string. The time cell
        // must format back to its exact input, for example 2015-01-01 08:10:00 in and out.
        shown << cells.join(QLatin1Char('|'));
    }
    QCOMPARE(shown, rows);
}

QTEST_MAIN(TestApproForm)
#include "tst_approform.moc"
