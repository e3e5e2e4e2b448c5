// What the tests of the three forms share: the bodies they send for
// MakeRecord(), and reading what a confirmed submit sent.
#pragma once

#include "FakeServer.h"
#include "TestSupport.h"
#include "net/JsonRead.h"
#include "workflow/Timestamps.h"

#include <json/value.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QtTest/QTest>

#include <string>
#include <utility>
#include <vector>

const std::string kAccepted = R"({"backState":true,"result":"ok"})";

// The lists the application form offers: repeated names, and a name that
// begins an earlier one, are offered once.
const std::string kLists = R"([
 {"type":"mentType","name":"办公室_财务科_办公室"},
 {"type":"carType","name":"轿车_商务车_轿"},
 {"type":"destination","name":"市政府_机场"}])";

// The change of MakeRecord() sent back unchanged by 张三: its own choices,
// identifier and state, the logged-in user as applicant.
const std::string kModifyBody = R"({
   "appAccomUser" : "李四",
   "appCause" : "开会",
   "appDate" : "@CLOCK@",
   "appUser" : "张三",
   "appcarTypeName" : "商务车",
   "appdestinationName" : "机场",
   "appdisMentName" : "财务科",
   "appendDate" : 1420084800,
   "appid" : 41,
   "appotherDesc" : "带材料",
   "appstartDate" : 1420070400,
   "appstartMileage" : "1200",
   "appstate" : 0,
   "gpsid" : 12,
   "mpoid" : 17,
   "power" : 3
}
)";

inline std::string Filled(std::string body, std::initializer_list<std::pair<const char *, QString>> values)
{
    for (const auto &[marker, value] : values)
        body.replace(body.find(marker), std::char_traits<char>::length(marker), value.toStdString());
    return body;
}

// The decision of 张三 on MakeRecord(): the application's own members, the
// approver as "readOverUserId", the applicant as "mpoid".
inline std::string ReadOverBody(const QString &result, const QString &remark)
{
    return Filled(R"({
   "appAccomUser" : "李四",
   "appCause" : "开会",
   "appDate" : "2015-01-01 09:30:00",
   "appUser" : "王五",
   "appcarTypeName" : "商务车",
   "appdestinationName" : "机场",
   "appdisMentName" : "财务科",
   "appendDate" : 1420084800,
   "appid" : 41,
   "appotherDesc" : "带材料",
   "appstartDate" : 1420070400,
   "gpsid" : 12,
   "mpoid" : 9,
   "power" : 3,
   "readOverDate" : @CLOCK@,
   "readOverDesc" : "@REMARK@",
   "readOverResult" : "@RESULT@",
   "readOverUserId" : 17
}
)",
        {{"@REMARK@", remark}, {"@RESULT@", result}});
}

// The dispatch of MakeRecord() with 京B00001: "appId" spelled so, the
// applicant as "mpoid", the dispatch time chosen (by default the
// application's start, where the form starts it).
inline std::string DispatchBody(
    const QString &driver, const QString &tel, const QString &desc, int date = 1420070400)
{
    return Filled(R"({
   "appAccomUser" : "李四",
   "appCause" : "开会",
   "appDate" : "2015-01-01 09:30:00",
   "appId" : 41,
   "appUser" : "王五",
   "appcarTypeName" : "商务车",
   "appdestinationName" : "机场",
   "appdisMentName" : "财务科",
   "appendDate" : 1420084800,
   "appotherDesc" : "带材料",
   "appstartDate" : 1420070400,
   "disDate" : @DATE@,
   "disDesc" : "@DESC@",
   "disDirver" : "@DRIVER@",
   "disNumber" : "京B00001",
   "disTel" : "@TEL@",
   "gpsid" : 12,
   "mpoid" : 9,
   "power" : 3
}
)",
        {{"@DATE@", QString::number(date)}, {"@DESC@", desc}, {"@DRIVER@", driver}, {"@TEL@", tel}});
}

// The expected body with "@CLOCK@" replaced by the clock member the server
// received, when that was taken between from and to: seconds, or the local
// time of one of them as text. Otherwise the marker stays, and the
// comparison with what was received fails.
inline std::string WithClock(
    std::string expected, const std::string &received, const char *member, int from, int to)
{
    Json::Value root;
    net::json::Parse(received, root);
    const Json::Value &clock = net::json::Member(root, member);
    std::string sent;
    bool inRange = false;
    if (clock.isInt()) {
        const int t = net::json::Int(clock);
        sent = std::to_string(t);
        inRange = t >= from && t <= to;
    } else {
        sent = net::json::Text(root, member);
        for (int t = from; t <= to; ++t)
            inRange = inRange || QString::fromStdString(sent) == timestamps::FormatLocalTime(t);
    }
    const size_t at = expected.find("@CLOCK@");
    if (inRange && at != std::string::npos)
        expected.replace(at, 7, sent);
    return expected;
}

// Presses button on form, waits for the form to close confirmed, and checks
// that the server got count requests for action, the last with expected,
// its clock member taken during the press.
inline void SubmitAndCheck(const FakeServer &server, QDialog *form, const char *button,
    const std::string &action, const std::string &expected, const char *clock, size_t count = 1)
{
    const int from = timestamps::Now();
    clickButton(form, button);
    QTRY_COMPARE(form->result(), int(QDialog::Accepted));
    const int to = timestamps::Now();
    const auto sent = server.requestsFor(action);
    QCOMPARE(sent.size(), count);
    const std::string &body = sent.back().body;
    QCOMPARE(
        QString::fromStdString(body), QString::fromStdString(WithClock(expected, body, clock, from, to)));
}

// The approval flow in label name on form: the user's chain, red whether the
// label is enabled or not.
inline void CheckFlowChart(const QWidget *form, const char *name)
{
    auto *flow = child<QLabel>(form, name);
    QCOMPARE(flow->text(), QStringLiteral("科长_处长_调度员"));
    flow->ensurePolished();
    QCOMPARE(flow->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(flow->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(255, 0, 0));
}

// What the approval and dispatch forms show of MakeRecord(): only its own
// choices in the lists, its texts and times, and the approval flow. Their
// controls are named "IDC_<type>_<infix>_<field>".
inline void CheckShowsRecord(const QWidget *form, const char *infix)
{
    const auto name = [infix](const char *type, const char *field) {
        return QByteArray("IDC_") + type + '_' + infix + '_' + field;
    };
    for (const auto &[field, text] :
        {std::pair {"DISMENT", "财务科"}, std::pair {"CARTYPE", "商务车"}, std::pair {"ADDRESS", "机场"}}) {
        auto *list = child<QComboBox>(form, name("CMB", field).constData());
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->currentText(), QString::fromUtf8(text));
    }
    for (const auto &[field, text] : {std::pair {"USER", "王五"}, std::pair {"CAUSE", "开会"},
             std::pair {"ACCOMMEMBER", "李四"}, std::pair {"STATE", "待审批"}})
        QCOMPARE(child<QLineEdit>(form, name("EDT", field).constData())->text(), QString::fromUtf8(text));
    QCOMPARE(child<QPlainTextEdit>(form, name("EDT", "REMATK").constData())->toPlainText(),
        QStringLiteral("带材料"));
    QCOMPARE(child<QDateTimeEdit>(form, name("DATETIME", "BEGDATA").constData())->dateTime(),
        QDateTime::fromSecsSinceEpoch(1420070400));
    QCOMPARE(child<QDateTimeEdit>(form, name("DATETIME", "ENDDATA").constData())->dateTime(),
        QDateTime::fromSecsSinceEpoch(1420084800));
    CheckFlowChart(form, name("STA", "FLOWCHART").constData());
}
