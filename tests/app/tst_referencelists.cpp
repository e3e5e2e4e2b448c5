// Reading the reference lists of a "findPublic" reply and the reply of an
// administration add action.
#include "app/ReferenceLists.h"
#include "net/ActionClient.h"

#include <QtTest/QTest>

// Lets std::string be used as a QTest data column.
Q_DECLARE_METATYPE(std::string)

class TestReferenceLists : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void addReply_data();
    void addReply();
};

void TestReferenceLists::parse_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QStringList>("expected"); // mentType, postName, carType, destination
    QTest::addColumn<QStringList>("boxes");

    // Four empty strings, one for each list, for rows where nothing is read.
    const QStringList none {{}, {}, {}, {}};
    // Problems are reported by adding the message box text to shown; an empty reply and text that
    // is not JSON give different texts.
    QTest::newRow("empty reply") << std::string() << none << QStringList {QStringLiteral("获取数据失败！")};
    QTest::newRow("not json") << std::string("<html>") << none
                              << QStringList {QStringLiteral("接受服务器数据格式错误!")};
    // An empty array is valid: no lists, no box.
    QTest::newRow("empty array") << std::string("[]") << none << QStringList();
    QTest::newRow("all four") << std::string(R"([
        {"type":"mentType","name":"办公室_财务科"},
        {"type":"postName","name":"科长_处长"},
        {"type":"carType","name":"轿车_商务车"},
        {"type":"destination","name":"机场_市政府"}])")
                              << QStringList {QStringLiteral("办公室_财务科"), QStringLiteral("科长_处长"),
                                     QStringLiteral("轿车_商务车"), QStringLiteral("机场_市政府")}
                              << QStringList();
    // For the same type, the later element replaces the earlier name.
    QTest::newRow("later element replaces")
        << std::string(R"([{"type":"carType","name":"轿车"},{"type":"carType","name":"商务车"}])")
        << QStringList {{}, {}, QStringLiteral("商务车"), {}} << QStringList();
    // A later element without a name empties the list that an earlier element had set.
    QTest::newRow("later element without name empties")
        << std::string(R"([{"type":"mentType","name":"办公室"},{"type":"mentType"}])") << none
        << QStringList();
    // Types must match exactly: "CarType" and "mentType " with a trailing space are ignored.
    QTest::newRow("type matched with its letter case")
        << std::string(R"([{"type":"CarType","name":"轿车"},{"type":"mentType ","name":"x"},
                           {"type":"destination","name":"机场"}])")
        << QStringList {{}, {}, {}, QStringLiteral("机场")} << QStringList();
    // Elements that are not objects, or that lack a type, are skipped without a box.
    QTest::newRow("elements without members skipped")
        << std::string(R"([{}, 5, "carType", [], {"type":"postName","name":"科长"}])")
        << QStringList {{}, QStringLiteral("科长"), {}, {}} << QStringList();
    // A single object at the top level is not read as a list, and no box is shown.
    QTest::newRow("object at the top holds nothing")
        << std::string(R"({"type":"carType","name":"轿车"})") << none << QStringList();
    // A numeric name reads as empty and a numeric type matches nothing.
    QTest::newRow("mistyped members read as empty")
        << std::string(R"([{"type":"carType","name":7},{"type":1,"name":"x"}])") << none << QStringList();
    // The parser accepts comments in the reply.
    QTest::newRow("comments allowed")
        << std::string("// lists\n[{\"type\":\"mentType\",\"name\":\"办公室\"} /* one */]")
        << QStringList {QStringLiteral("办公室"), {}, {}, {}} << QStringList();
}

void TestReferenceLists::parse()
{
    QFETCH(std::string, reply);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, boxes);

    QStringList shown;
    // shown collects the message box texts that would have been shown.
    const ReferenceLists lists = ParseReferenceLists(reply, shown);
    QCOMPARE((QStringList {lists.mentType, lists.postName, lists.carType, lists.destination}), expected);
    QCOMPARE(shown, boxes);
}

void TestReferenceLists::addReply_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("empty reply") << std::string() << QString()
                                 << QStringList {QStringLiteral("获取数据失败！")};
    QTest::newRow("not json") << std::string("oops") << QString()
                              << QStringList {QStringLiteral("接受服务器数据格式错误!")};
    // backState true gives the fixed success text, whatever the result says.
    QTest::newRow("added") << std::string(R"({"backState":true,"result":"17"})") << QStringLiteral("添加成功")
                           << QStringList();
    // When the server refuses, its result text is returned for display.
    QTest::newRow("refused") << std::string(R"({"backState":false,"result":"部门已存在"})")
                             << QStringLiteral("部门已存在") << QStringList();
    // A refusal without a result returns an empty string and shows no box.
    QTest::newRow("refused without result")
        << std::string(R"({"backState":false})") << QString() << QStringList();
    // A reply with no backState is handled like a refusal and returns the result.
    QTest::newRow("no backState") << std::string(R"({"result":"部门已存在"})") << QStringLiteral("部门已存在")
                                  << QStringList();
    // A valid reply that is not an object returns nothing and shows no box.
    QTest::newRow("array") << std::string("[1]") << QString() << QStringList();
}

void TestReferenceLists::addReply()
{
    QFETCH(std::string, reply);
    QFETCH(QString, outcome);
    QFETCH(QStringList, boxes);

    QStringList shown;
    QCOMPARE(AddReplyText(reply, shown), outcome);
    QCOMPARE(shown, boxes);
}

QTEST_GUILESS_MAIN(TestReferenceLists)
#include "tst_referencelists.moc"
