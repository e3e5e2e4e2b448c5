// The dispatch form as the dispatcher and the server see it.
#include "FormTestSupport.h"
#include "Makers.h"
#include "PageTest.h"
#include "app/Skin.h"
#include "workflow/CDispatchTableWnd.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

// Lets std::string serve as a QTest data column, as carListFailures_data uses for raw reply
// bodies.
Q_DECLARE_METATYPE(std::string)

namespace {

// Two cars share a number plate; an empty element is no car.
const std::string kCars = R"({"backState":true,"emp":[
 {"busid":3,"busNumber":"京A12345"},{},{"busid":4,"busNumber":"京B00001"},{"busid":5,"busNumber":"京A12345"}]})";

// The text of a PDF file, by poppler's pdftotext, lines as laid out.
QString PdfText(const QString &path)
{
    // Any failure, a 30-second timeout included, returns a marked string holding pdftotext's error
    // output. The contains checks then fail showing the cause instead of meeting an empty text.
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
    // The exit status is not checked here. If pdfinfo fails or prints no size line, the empty
    // string returned makes the A4 check fail.
    p.waitForFinished(30000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Page size:")))
            return line.mid(10).trimmed();
    return {};
}

} // namespace

// Tests share prepare(), which sets the car list and dispatch save replies. The form fills the
// application only after a usable car list reply, as carListFailures checks, so filled() also
// waits for the car request.
class TestDispatchForm : public PageTest {
    Q_OBJECT

private slots:
    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void tabOrderFollowsTheLayout();
    void fitsTheSmallestScreen();
    void carListRequestAndFill();
    void carListFailures_data();
    void carListFailures();
    void noCarChosen();
    void dispatchBody_data();
    void dispatchBody();
    void carsWithTheirTypesAndClashes();
    void dispatchedApplicationShowsItsDispatch();
    void sheetSavedAsPdf();
    void sheetPrinted();

private:
    void prepare() override;
    std::unique_ptr<CDispatchTableWnd> open();
    static bool filled(CDispatchTableWnd *form);
    static void enter(
        CDispatchTableWnd *form, const QString &driver, const QString &tel, const QString &desc);

    // Tests that need an application already dispatched replace this with MakeDispatchedRecord().
    ApplicationRecord m_record;
};

void TestDispatchForm::prepare()
{
    // By default the car list is kCars, with its shared plate and its empty element, and every
    // dispatch save is accepted.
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
    // The department list fills together with the rest of the application, so a non-empty list
    // means the car reply was accepted and the fill has run.
    return QTest::qWaitFor([form] { return child<QComboBox>(form, "IDC_CMB_DT_DISMENT")->count() > 0; });
}

void TestDispatchForm::enter(
    CDispatchTableWnd *form, const QString &driver, const QString &tel, const QString &desc)
{
    auto *car = child<QComboBox>(form, "IDC_CMB_DT_CARNUM");
    // Cars are found by their data, the plate alone, because the shown text may carry a car type
    // and a clash note. 京B00001 is the only unique plate in kCars, so findData finds the intended
    // car.
    car->setCurrentIndex(car->findData(QStringLiteral("京B00001")));
    child<QLineEdit>(form, "IDC_EDT_DT_DRIVER")->setText(driver);
    child<QLineEdit>(form, "IDC_EDT_DT_DRIVERTEL")->setText(tel);
    child<QPlainTextEdit>(form, "IDC_EDT_DT_REMATKS")->setPlainText(desc);
}

void TestDispatchForm::controlsAndCaptions_data()
{
    // The entries are laid out as in the approval form's list, with the DT name prefix and
    // dispatch fields in place of the approval fields.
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
    // The application fields and the dispatcher's name are display only. Driver, telephone and
    // remarks are what the dispatcher types.
    for (const char *shown : {"IDC_EDT_DT_USER", "IDC_EDT_DT_CAUSE", "IDC_EDT_DT_ACCOMMEMBER",
             "IDC_EDT_DT_STATE", "IDC_EDT_DT_DISPATCHUSER"})
        QVERIFY2(child<QLineEdit>(form.get(), shown)->isReadOnly(), shown);
    QVERIFY(child<QPlainTextEdit>(form.get(), "IDC_EDT_DT_REMATK")->isReadOnly());
    for (const char *typed : {"IDC_EDT_DT_DRIVER", "IDC_EDT_DT_DRIVERTEL"})
        QVERIFY(!child<QLineEdit>(form.get(), typed)->isReadOnly());
    QVERIFY(!child<QPlainTextEdit>(form.get(), "IDC_EDT_DT_REMATKS")->isReadOnly());
    // The dispatch time picker is read-only too. setDateTime still changes it, as dispatchBody
    // does.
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
    // One request per opened form. Its body is compared byte for byte, so key order, three-space
    // indent and the trailing newline all count.
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked[0].body, std::string("{\n   \"gpsid\" : 12,\n   \"power\" : 3\n}\n"));

    // Every car in the server's order, the shared plate twice, none chosen.
    auto *cars = child<QComboBox>(f, "IDC_CMB_DT_CARNUM");
    QStringList plates;
    for (int i = 0; i < cars->count(); ++i)
        plates << cars->itemText(i);
    // kCars holds four elements. The empty one is dropped, leaving three entries in server order,
    // and the shared plate appears twice instead of once.
    QCOMPARE(plates,
        (QStringList {QStringLiteral("京A12345"), QStringLiteral("京B00001"), QStringLiteral("京A12345")}));
    // No car is preselected, so a submit without a choice is refused, as noCarChosen checks.
    QCOMPARE(cars->currentIndex(), -1);
    QCOMPARE(cars->currentText(), QString());

    CheckShowsRecord(f, "DT");
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_DT_DISPATCHUSER")->text(), QStringLiteral("张三"));
    // The car goes when it is wanted, and the application's own date shows.
    QCOMPARE(child<QDateTimeEdit>(f, "IDC_DATETIME_DT_DISPATCHDATA")->dateTime(),
        QDateTime::fromSecsSinceEpoch(1420070400));
    QCOMPARE(child<QDateTimeEdit>(f, "IDC_DATETIME_DT_DATA")->text(), QStringLiteral("2015-01-01 09:30:00"));
    // Not dispatched yet: no sheet to print.
    QVERIFY(child<QPushButton>(f, "IDC_BTN_DT_SUBMIT")->isEnabled());
    // Print and PDF stay disabled until the application has a dispatch, the reverse of what
    // dispatchedApplicationShowsItsDispatch expects.
    QVERIFY(!child<QPushButton>(f, "IDC_BTN_DT_PRINT")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "IDC_BTN_DT_PDF")->isEnabled());
}

void TestDispatchForm::carListFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QStringList>("boxes");

    // An empty body, a 503, broken JSON and backState false each give one message. For the
    // refusal, the server's own result text is the message.
    QTest::newRow("empty reply") << 200 << std::string() << QStringList {QStringLiteral("获取数据失败!")};
    QTest::newRow("server error") << 503 << kCars << QStringList {RefusedText(m_server, 503)};
    QTest::newRow("not json") << 200 << std::string("{\"backState\":")
                              << QStringList {QStringLiteral("接受服务器数据格式错误!")};
    QTest::newRow("refused") << 200 << std::string(R"({"backState":false,"result":"无可用车辆"})")
                             << QStringList {QStringLiteral("无可用车辆")};
    // An object with neither backState nor emp shows no message, yet the form must still stay
    // unfilled.
    QTest::newRow("no members") << 200 << std::string("{}") << QStringList();
}

void TestDispatchForm::carListFailures()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(QStringList, boxes);

    // WithStatus pairs the HTTP status with the body. The 503 row keeps the normal car list body,
    // so it must fail on status alone.
    m_replies->set("backNumber", WithStatus(status, reply));
    auto form = open();
    // Waiting for the request first means the reply exists before Settle lets the form handle it.
    QTRY_COMPARE(m_server.requestsFor("backNumber").size(), size_t(1));
    Settle();
    QCOMPARE(m_boxes->texts(), boxes);

    // A fill would have been due before this later timer fires.
    bool later = false;
    // The form fills after kFillDelayMs, so a timer one millisecond later fires only after any
    // fill would have happened. Checking earlier could pass merely because the fill had not yet
    // run.
    QTimer::singleShot(CDispatchTableWnd::kFillDelayMs + 1, [&later] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_DT_CARNUM")->count(), 0);
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_DT_DISMENT")->count(), 0);
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_DT_USER")->text(), QString());
    // A failed car list leaves the form open.
    QVERIFY(form->isVisible());
}

void TestDispatchForm::noCarChosen()
{
    auto form = open();
    QVERIFY(filled(form.get()));
    child<QLineEdit>(form.get(), "IDC_EDT_DT_DRIVER")->setText(QStringLiteral("赵六"));
    clickButton(form.get(), "IDC_BTN_DT_SUBMIT");
    // A driver alone is not enough: with no car chosen the submit is refused with a prompt, and
    // nothing reaches savedispatchinfo.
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
    QTest::addColumn<int>("chosen"); // the dispatch time picked; 0: left as it starts
    QTest::newRow("all given, earlier time") << QStringLiteral("赵六") << QStringLiteral("138 0000 0000")
                                             << QStringLiteral("早到十分钟") << 1420069800;
    // With nothing typed and the time untouched, the body carries empty fields and the starting
    // 1420070400.
    QTest::newRow("nothing given") << QString() << QString() << QString() << 0;
}

void TestDispatchForm::dispatchBody()
{
    QFETCH(QString, driver);
    QFETCH(QString, tel);
    QFETCH(QString, desc);
    QFETCH(int, chosen);

    auto form = open();
    QVERIFY(filled(form.get()));
    enter(form.get(), driver, tel, desc);
    // A chosen value of 0 skips this and keeps the start value. setDateTime works on the read-only
    // picker.
    if (chosen)
        child<QDateTimeEdit>(form.get(), "IDC_DATETIME_DT_DISPATCHDATA")
            ->setDateTime(QDateTime::fromSecsSinceEpoch(chosen));
    // The time chosen is the time sent, not the clock at sending.
    SubmitAndCheck(m_server, form.get(), "IDC_BTN_DT_SUBMIT", "savedispatchinfo",
        DispatchBody(driver, tel, desc, chosen ? chosen : 1420070400), "disDate");
    // A saved dispatch shows no message box.
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestDispatchForm::carsWithTheirTypesAndClashes()
{
    // 京A12345 is out from 08:30 to 09:30 for application 57, inside this
    // application's 08:00 to 12:00; 京B00001 was out before it; 京C33333
    // carries this application's own dispatch, which is no clash.
    m_replies->set("backNumber", R"({"backState":true,"emp":[
 {"busid":3,"busNumber":"京A12345","carTypeName":"轿车","dispatches":[
   {"appid":57,"appUser":"赵六","appstartDate":"1420072200000","appendDate":"1420075800000"}]},
 {"busid":4,"busNumber":"京B00001","carTypeName":"商务车","dispatches":[
   {"appid":56,"appUser":"钱七","appstartDate":"1420063200000","appendDate":"1420070399000"}]},
 {"busid":5,"busNumber":"京C33333","carTypeName":"","dispatches":[
   {"appid":41,"appUser":"王五","appstartDate":"1420070400000","appendDate":"1420084800000"}]}]})");
    // Times are millisecond strings. 京B00001's dispatch ends at 1420070399000, one second before
    // 1420070400000, where 京C33333's dispatch (this application's own) begins. A dispatch that
    // ends just before the span is therefore no clash.
    auto form = open();
    QVERIFY(filled(form.get()));
    auto *cars = child<QComboBox>(form.get(), "IDC_CMB_DT_CARNUM");
    auto *model = qobject_cast<QStandardItemModel *>(cars->model());
    QVERIFY(model);
    const QString clash = QStringLiteral("已派给申请57（赵六，01-01 08:30至01-01 09:30）");
    // Each entry's text is the plate, then the car type in full-width brackets when it is not
    // empty, then a dash and either the clash or 空闲. 京C33333's empty type gives no brackets.
    const QStringList texts {QStringLiteral("京A12345（轿车） — ") + clash,
        QStringLiteral("京B00001（商务车） — 空闲"), QStringLiteral("京C33333 — 空闲")};
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(cars->itemText(i), texts[i]);
        // Only the clashing car is disabled, so it cannot be picked from the popup; the other cars
        // stay enabled.
        QCOMPARE(model->item(i)->isEnabled(), i != 0);
    }
    // The tooltip puts a lead-in about the applied time span before the same clash text.
    QCOMPARE(model->item(0)->toolTip(), QStringLiteral("该车在所申请的时段") + clash);
    QCOMPARE(cars->currentIndex(), -1);

    // Taken by the keyboard all the same: refused before anything is sent.
    cars->setCurrentIndex(0);
    child<QLineEdit>(form.get(), "IDC_EDT_DT_DRIVER")->setText(QStringLiteral("赵六"));
    clickButton(form.get(), "IDC_BTN_DT_SUBMIT");
    QCOMPARE(m_boxes->texts(),
        QStringList {QStringLiteral("车辆“京A12345”在该时段") + clash + QStringLiteral("，请选择其他车辆")});
    Settle();
    QVERIFY(m_server.requestsFor("savedispatchinfo").empty());

    // A free car goes by its number alone.
    m_boxes->clear();
    // enter selects 京B00001 by its data even though its text carries the type and the 空闲 note.
    enter(form.get(), QString(), QString(), QString());
    SubmitAndCheck(m_server, form.get(), "IDC_BTN_DT_SUBMIT", "savedispatchinfo",
        DispatchBody(QString(), QString(), QString()), "disDate");
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestDispatchForm::dispatchedApplicationShowsItsDispatch()
{
    m_record = MakeDispatchedRecord();
    auto form = open();
    QVERIFY(filled(form.get()));
    CDispatchTableWnd *f = form.get();
    // Car, driver, phone, remarks and time all come from the dispatch in MakeDispatchedRecord.
    QCOMPARE(child<QComboBox>(f, "IDC_CMB_DT_CARNUM")->currentText(), QStringLiteral("京B00001"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_DT_DRIVER")->text(), QStringLiteral("陈师傅"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_DT_DRIVERTEL")->text(), QStringLiteral("13900000000"));
    // The markup in the remark stays as literal text.
    QCOMPARE(child<QPlainTextEdit>(f, "IDC_EDT_DT_REMATKS")->toPlainText(), QStringLiteral("走东门<b>"));
    QCOMPARE(child<QDateTimeEdit>(f, "IDC_DATETIME_DT_DISPATCHDATA")->dateTime(),
        QDateTime::fromSecsSinceEpoch(1420074000));
    // A second dispatch would only be refused; the sheet is what is left to do.
    QVERIFY(!child<QPushButton>(f, "IDC_BTN_DT_SUBMIT")->isEnabled());
    // Print and PDF are enabled once a dispatch exists.
    QVERIFY(child<QPushButton>(f, "IDC_BTN_DT_PRINT")->isEnabled());
    QVERIFY(child<QPushButton>(f, "IDC_BTN_DT_PDF")->isEnabled());
}

void TestDispatchForm::sheetSavedAsPdf()
{
    // Fails at once with a hint when pdftotext is absent, instead of later on the marked error
    // text from PdfText.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
        "poppler-utils missing: run scripts/install-deps.sh");
    m_record = MakeDispatchedRecord();
    auto form = open();
    QVERIFY(filled(form.get()));
    QTemporaryDir dir;
    // answerFile sets the path the save dialog returns, given here without an extension.
    m_boxes->answerFile(dir.filePath(QStringLiteral("派车单")));
    clickButton(form.get(), "IDC_BTN_DT_PDF");

    // The extension is added; the page is A4.
    const QString pdf = dir.filePath(QStringLiteral("派车单.pdf"));
    // The file must start with the %PDF bytes before its text is extracted.
    QVERIFY(readFile(pdf).startsWith("%PDF"));
    // pdfinfo's size line ends with the paper name in brackets, such as (A4). The actual size goes
    // into the failure message.
    QVERIFY2(PdfPageSize(pdf).contains(QLatin1String("(A4)")), qPrintable(PdfPageSize(pdf)));
    const QString text = PdfText(pdf);
    // Header, application, dispatch and trail values from MakeDispatchedRecord. Each is looked up
    // anywhere in the extracted text, so layout positions are not checked.
    for (const char *shown : {"示范市机关事务管理局", "派车单", "申请编号", "41", "王五", "财务科", "开会",
             "机场", "商务车", "2015-01-01 08:00:00", "2015-01-01 12:00:00", "李四", "京B00001", "陈师傅",
             "13900000000", "调度员", "张三", "2015-01-01 09:00:00", "走东门<b>", "科长", "处长", "赵六",
             "同意", "尽快", "2015-01-01 08:10:00", "2015-01-01 08:26:40"})
        QVERIFY2(text.contains(QString::fromUtf8(shown)),
            qPrintable(QStringLiteral("%1 missing from:\n%2").arg(QString::fromUtf8(shown), text)));
    // A successful save shows no message box.
    QVERIFY(m_boxes->texts().isEmpty());

    // A folder that does not exist: the user is told.
    m_boxes->answerFile(dir.filePath(QStringLiteral("无此目录/派车单.pdf")));
    clickButton(form.get(), "IDC_BTN_DT_PDF");
    // The failure message is the only entry, since m_boxes held none before this save.
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("保存失败：无法写入文件")});
}

void TestDispatchForm::sheetPrinted()
{
    m_record = MakeDispatchedRecord();
    auto form = open();
    QVERIFY(filled(form.get()));
    QTemporaryDir dir;
    // Cancelled in the print dialog: nothing printed.
    clickButton(form.get(), "IDC_BTN_DT_PRINT");
    // No answerPrint has been set for this first click, so the dialog is cancelled and the
    // temporary directory stays empty.
    QVERIFY(QDir(dir.path()).isEmpty());
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    m_boxes->answerPrint(pdf);
    // With answerPrint set, printing writes to this PDF path, which can then be read back like the
    // saved sheet.
    clickButton(form.get(), "IDC_BTN_DT_PRINT");
    // Both clicks opened a dialog titled with the sheet name, the cancelled one included.
    QCOMPARE(m_boxes->dialogs(), (QStringList {QStringLiteral("派车单"), QStringLiteral("派车单")}));
    QVERIFY(PdfText(pdf).contains(QStringLiteral("陈师傅")));
}

void TestDispatchForm::tabOrderFollowsTheLayout()
{
    auto form = open();
    QVERIFY(filled(form.get()));
    // Checked on a filled form, the state the dispatcher tabs through.
    CheckTabOrder(form.get());
}

void TestDispatchForm::fitsTheSmallestScreen()
{
    QVERIFY(Skin::Init()); // the font the program uses
    // Declared after the QVERIFY, so Release runs only when Init succeeded, and then even if a
    // later check returns early.
    const auto release = qScopeGuard([] { Skin::Release(); });
    auto form = open();
    // Measured with the program's font loaded, so the size checked is the one the program would
    // show.
    CheckFitsTheSmallestScreen(form.get());
}

QTEST_MAIN(TestDispatchForm)
#include "tst_dispatchform.moc"
