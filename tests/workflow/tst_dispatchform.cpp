// The dispatch form as the dispatcher and the server see it.
#include "FormTestSupport.h"
#include "Makers.h"
#include "PageTest.h"
#include "workflow/CDispatchTableWnd.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

Q_DECLARE_METATYPE(std::string)

namespace {

// Two cars share a number plate; an empty element is no car.
const std::string kCars = R"({"backState":true,"emp":[
 {"busid":3,"busNumber":"京A12345"},{},{"busid":4,"busNumber":"京B00001"},{"busid":5,"busNumber":"京A12345"}]})";

// MakeRecord() once 京B00001 took it, with both approvals.
ApplicationRecord DispatchedRecord()
{
    ApplicationRecord r = MakeRecord();
    r.appstate = 3;
    r.appstateName = QStringLiteral("已派车");
    auto d = std::make_shared<DispatchDetails>();
    d->organisation = QStringLiteral("示范市机关事务管理局");
    d->carNumber = QStringLiteral("京B00001");
    d->driver = QStringLiteral("陈师傅");
    d->telephone = QStringLiteral("13900000000");
    d->remark = QStringLiteral("走东门<b>");
    d->date = 1420074000; // 2015-01-01 09:00:00 here
    d->approvals = {{QStringLiteral("科长"), QStringLiteral("李四"), QStringLiteral("同意"),
                        QStringLiteral("尽快"), 1420071000},
        {QStringLiteral("处长"), QStringLiteral("赵六"), QStringLiteral("同意"), QString(), 1420072000}};
    r.dispatch = d;
    return r;
}

// The text of a PDF file, by poppler's pdftotext, lines as laid out.
QString PdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfPageSize(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(30000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Page size:")))
            return line.mid(10).trimmed();
    return {};
}

} // namespace

class TestDispatchForm : public PageTest {
    Q_OBJECT

private slots:
    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void carListRequestAndFill();
    void carListFailures_data();
    void carListFailures();
    void noCarChosen();
    void dispatchBody_data();
    void dispatchBody();
    void dispatchedApplicationShowsItsDispatch();
    void sheetSavedAsPdf();
    void sheetPrinted();

private:
    void prepare() override;
    std::unique_ptr<CDispatchTableWnd> open();
    static bool filled(CDispatchTableWnd *form);
    static void enter(
        CDispatchTableWnd *form, const QString &driver, const QString &tel, const QString &desc);

    ApplicationRecord m_record;
};

void TestDispatchForm::prepare()
{
    m_replies->set({{"backNumber", kCars}, {"savedispatchinfo", kAccepted}});
    m_user = MakeUser(m_server);
    m_record = MakeRecord();
}

std::unique_ptr<CDispatchTableWnd> TestDispatchForm::open()
{
    auto form = std::make_unique<CDispatchTableWnd>(m_record, m_user);
    form->show();
    return form;
}

bool TestDispatchForm::filled(CDispatchTableWnd *form)
{
    return QTest::qWaitFor([form] { return child<QComboBox>(form, "IDC_CMB_DT_DISMENT")->count() > 0; });
}

void TestDispatchForm::enter(
    CDispatchTableWnd *form, const QString &driver, const QString &tel, const QString &desc)
{
    auto *car = child<QComboBox>(form, "IDC_CMB_DT_CARNUM");
    car->setCurrentIndex(car->findText(QStringLiteral("京B00001")));
    child<QLineEdit>(form, "IDC_EDT_DT_DRIVER")->setText(driver);
    child<QLineEdit>(form, "IDC_EDT_DT_DRIVERTEL")->setText(tel);
    child<QPlainTextEdit>(form, "IDC_EDT_DT_REMATKS")->setPlainText(desc);
}

void TestDispatchForm::controlsAndCaptions_data()
{
    AddCaptionRows({{"IDC_STA_DT_USER", "申请人", "IDC_EDT_DT_USER"},
        {"IDC_STA_DT_DATA", "申请日期", "IDC_DATETIME_DT_DATA"},
        {"IDC_STA_DT_DISMENT", "用车部门", "IDC_CMB_DT_DISMENT"},
        {"IDC_STA_DT_CARTYPE", "申请车型", "IDC_CMB_DT_CARTYPE"},
        {"IDC_STA_DT_ADDRESS", "目的地", "IDC_CMB_DT_ADDRESS"},
        {"IDC_STA_DT_CAUSE", "用车事由", "IDC_EDT_DT_CAUSE"},
        {"IDC_STA_DT_BEGDATA", "申请用车时间", "IDC_DATETIME_DT_BEGDATA"},
        {"IDC_STA_DT_ENDDATA", "预计还车时间", "IDC_DATETIME_DT_ENDDATA"},
        {"IDC_STA_DT_ACCOMMEMBER", "随行人员", "IDC_EDT_DT_ACCOMMEMBER"},
        {"IDC_STA_DT_REMATK", "其他说明", "IDC_EDT_DT_REMATK"},
        {"IDC_STA_DT_STATE", "当前状态", "IDC_EDT_DT_STATE"},
        {"IDC_STA_DT_CARNUM", "车牌号", "IDC_CMB_DT_CARNUM"},
        {"IDC_STA_DT_DISPATCHUSER", "调度员", "IDC_EDT_DT_DISPATCHUSER"},
        {"IDC_STA_DT_DRIVER", "司机", "IDC_EDT_DT_DRIVER"},
        {"IDC_STA_DT_DISPATCHDATA", "派车时间", "IDC_DATETIME_DT_DISPATCHDATA"},
        {"IDC_STA_DT_DRIVERTEL", "司机电话", "IDC_EDT_DT_DRIVERTEL"},
        {"IDC_STA_DT_REMATKS", "备注", "IDC_EDT_DT_REMATKS"},
        {"IDC_STA_DT_FLOWCHARTS", "审批流程", "IDC_STA_DT_FLOWCHART"}, {"IDC_STA_DT", "调度信息"},
        {"IDC_BTN_DT_SUBMIT", "提交"}, {"IDC_BTN_DT_CLOSE", "关闭"}});
}

void TestDispatchForm::controlsAndCaptions()
{
    auto form = open();
    QCOMPARE(form->objectName(), QStringLiteral("IDW_DISPATCHTABLE"));
    CheckCaptionRow(form.get());
    for (const char *shown : {"IDC_EDT_DT_USER", "IDC_EDT_DT_CAUSE", "IDC_EDT_DT_ACCOMMEMBER",
             "IDC_EDT_DT_STATE", "IDC_EDT_DT_DISPATCHUSER"})
        QVERIFY2(child<QLineEdit>(form.get(), shown)->isReadOnly(), shown);
    QVERIFY(child<QPlainTextEdit>(form.get(), "IDC_EDT_DT_REMATK")->isReadOnly());
    for (const char *typed : {"IDC_EDT_DT_DRIVER", "IDC_EDT_DT_DRIVERTEL"})
        QVERIFY(!child<QLineEdit>(form.get(), typed)->isReadOnly());
    QVERIFY(!child<QPlainTextEdit>(form.get(), "IDC_EDT_DT_REMATKS")->isReadOnly());
    for (const char *picker : {"IDC_DATETIME_DT_DATA", "IDC_DATETIME_DT_BEGDATA", "IDC_DATETIME_DT_ENDDATA",
             "IDC_DATETIME_DT_DISPATCHDATA"}) {
        QVERIFY(child<QDateTimeEdit>(form.get(), picker)->calendarPopup());
        QVERIFY2(child<QDateTimeEdit>(form.get(), picker)->isReadOnly(), picker);
    }
}

void TestDispatchForm::carListRequestAndFill()
{
    auto form = open();
    QVERIFY(filled(form.get()));
    CDispatchTableWnd *f = form.get();

    const auto asked = m_server.requestsFor("backNumber");
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked[0].body, std::string("{\n   \"gpsid\" : 12,\n   \"power\" : 3\n}\n"));

    // Every car in the server's order, the shared plate twice, none chosen.
    auto *cars = child<QComboBox>(f, "IDC_CMB_DT_CARNUM");
    QStringList plates;
    for (int i = 0; i < cars->count(); ++i)
        plates << cars->itemText(i);
    QCOMPARE(plates,
        (QStringList {QStringLiteral("京A12345"), QStringLiteral("京B00001"), QStringLiteral("京A12345")}));
    QCOMPARE(cars->currentIndex(), -1);
    QCOMPARE(cars->currentText(), QString());

    CheckShowsRecord(f, "DT");
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_DT_DISPATCHUSER")->text(), QStringLiteral("张三"));
    QCOMPARE(child<QDateTimeEdit>(f, "IDC_DATETIME_DT_DISPATCHDATA")->date(), QDate::currentDate());
    // Not dispatched yet: no sheet to print.
    QVERIFY(child<QPushButton>(f, "IDC_BTN_DT_SUBMIT")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "IDC_BTN_DT_PRINT")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "IDC_BTN_DT_PDF")->isEnabled());
}

void TestDispatchForm::carListFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("empty reply") << 200 << std::string() << QStringList {QStringLiteral("获取数据失败!")};
    QTest::newRow("server error") << 503 << kCars << QStringList {QStringLiteral("获取数据失败!")};
    QTest::newRow("not json") << 200 << std::string("{\"backState\":")
                              << QStringList {QStringLiteral("接受服务器数据格式错误!")};
    QTest::newRow("refused") << 200 << std::string(R"({"backState":false,"result":"无可用车辆"})")
                             << QStringList {QStringLiteral("无可用车辆")};
    QTest::newRow("no members") << 200 << std::string("{}") << QStringList();
}

void TestDispatchForm::carListFailures()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(QStringList, boxes);

    m_replies->set("backNumber", WithStatus(status, reply));
    auto form = open();
    QTRY_COMPARE(m_server.requestsFor("backNumber").size(), size_t(1));
    Settle();
    QCOMPARE(m_boxes->texts(), boxes);

    // A fill would have been due before this later timer fires.
    bool later = false;
    QTimer::singleShot(CDispatchTableWnd::kFillDelayMs + 1, [&later] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_DT_CARNUM")->count(), 0);
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_DT_DISMENT")->count(), 0);
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_DT_USER")->text(), QString());
    QVERIFY(form->isVisible());
}

void TestDispatchForm::noCarChosen()
{
    auto form = open();
    QVERIFY(filled(form.get()));
    child<QLineEdit>(form.get(), "IDC_EDT_DT_DRIVER")->setText(QStringLiteral("赵六"));
    clickButton(form.get(), "IDC_BTN_DT_SUBMIT");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请选择车辆")});
    Settle();
    QVERIFY(m_server.requestsFor("savedispatchinfo").empty());
    QVERIFY(form->isVisible());
}

void TestDispatchForm::dispatchBody_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("tel");
    QTest::addColumn<QString>("desc");
    QTest::newRow("all given") << QStringLiteral("赵六") << QStringLiteral("138 0000 0000")
                               << QStringLiteral("早到十分钟");
    QTest::newRow("nothing given") << QString() << QString() << QString();
}

void TestDispatchForm::dispatchBody()
{
    QFETCH(QString, driver);
    QFETCH(QString, tel);
    QFETCH(QString, desc);

    auto form = open();
    QVERIFY(filled(form.get()));
    enter(form.get(), driver, tel, desc);
    SubmitAndCheck(m_server, form.get(), "IDC_BTN_DT_SUBMIT", "savedispatchinfo",
        DispatchBody(driver, tel, desc), "disDate");
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestDispatchForm::dispatchedApplicationShowsItsDispatch()
{
    m_record = DispatchedRecord();
    auto form = open();
    QVERIFY(filled(form.get()));
    CDispatchTableWnd *f = form.get();
    QCOMPARE(child<QComboBox>(f, "IDC_CMB_DT_CARNUM")->currentText(), QStringLiteral("京B00001"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_DT_DRIVER")->text(), QStringLiteral("陈师傅"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_DT_DRIVERTEL")->text(), QStringLiteral("13900000000"));
    QCOMPARE(child<QPlainTextEdit>(f, "IDC_EDT_DT_REMATKS")->toPlainText(), QStringLiteral("走东门<b>"));
    QCOMPARE(child<QDateTimeEdit>(f, "IDC_DATETIME_DT_DISPATCHDATA")->dateTime(),
        QDateTime::fromSecsSinceEpoch(1420074000));
    // A second dispatch would only be refused; the sheet is what is left to do.
    QVERIFY(!child<QPushButton>(f, "IDC_BTN_DT_SUBMIT")->isEnabled());
    QVERIFY(child<QPushButton>(f, "IDC_BTN_DT_PRINT")->isEnabled());
    QVERIFY(child<QPushButton>(f, "IDC_BTN_DT_PDF")->isEnabled());
}

void TestDispatchForm::sheetSavedAsPdf()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
        "poppler-utils missing: run scripts/install-deps.sh");
    m_record = DispatchedRecord();
    auto form = open();
    QVERIFY(filled(form.get()));
    QTemporaryDir dir;
    m_boxes->answerFile(dir.filePath(QStringLiteral("派车单")));
    clickButton(form.get(), "IDC_BTN_DT_PDF");

    // The extension is added; the page is A4.
    const QString pdf = dir.filePath(QStringLiteral("派车单.pdf"));
    QVERIFY(readFile(pdf).startsWith("%PDF"));
    QVERIFY2(PdfPageSize(pdf).contains(QLatin1String("(A4)")), qPrintable(PdfPageSize(pdf)));
    const QString text = PdfText(pdf);
    for (const char *shown : {"示范市机关事务管理局", "派车单", "申请编号", "41", "王五", "财务科", "开会",
             "机场", "商务车", "2015-01-01 08:00:00", "2015-01-01 12:00:00", "李四", "京B00001", "陈师傅",
             "13900000000", "调度员", "张三", "2015-01-01 09:00:00", "走东门<b>", "科长", "处长", "赵六",
             "同意", "尽快", "2015-01-01 08:10:00", "2015-01-01 08:26:40"})
        QVERIFY2(text.contains(QString::fromUtf8(shown)),
            qPrintable(QStringLiteral("%1 missing from:\n%2").arg(QString::fromUtf8(shown), text)));
    QVERIFY(m_boxes->texts().isEmpty());

    // A folder that does not exist: the user is told.
    m_boxes->answerFile(dir.filePath(QStringLiteral("无此目录/派车单.pdf")));
    clickButton(form.get(), "IDC_BTN_DT_PDF");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("保存失败：无法写入文件")});
}

void TestDispatchForm::sheetPrinted()
{
    m_record = DispatchedRecord();
    auto form = open();
    QVERIFY(filled(form.get()));
    QTemporaryDir dir;
    // Cancelled in the print dialog: nothing printed.
    clickButton(form.get(), "IDC_BTN_DT_PRINT");
    QVERIFY(QDir(dir.path()).isEmpty());
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    m_boxes->answerPrint(pdf);
    clickButton(form.get(), "IDC_BTN_DT_PRINT");
    QCOMPARE(m_boxes->dialogs(), (QStringList {QStringLiteral("派车单"), QStringLiteral("派车单")}));
    QVERIFY(PdfText(pdf).contains(QStringLiteral("陈师傅")));
}

QTEST_MAIN(TestDispatchForm)
#include "tst_dispatchform.moc"
