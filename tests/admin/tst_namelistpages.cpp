// The departments and positions pages as the administrator and the server
// see them. Both pages share one implementation; each case runs on both.
#include "Makers.h"
#include "PageTest.h"
#include "admin/CMsAddBmWnd.h"
#include "admin/CMsAddZwWnd.h"
#include "app/BusyIndicator.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

namespace {

// The controls and texts that tell the two pages apart.
struct Names {
    // The objectName of the page widget.
    const char *window;
    // The objectName of the table that lists the names.
    const char *list;
    // The edit that holds the name to add.
    const char *edit;
    const char *add;
    const char *reset;
    // The type tag of this page's entries in findPublic replies, also sent as findContent when
    // reloading.
    std::string type;
    std::string addAction;
    // The JSON member that carries the name in add, rename and remove bodies.
    std::string nameMember;
    // The member sent as -1 in the add body.
    std::string markMember;
    // The edit for the new name, filled from the selected row.
    const char *newName;
    const char *rename;
    const char *remove;
    std::string renameAction;
    std::string removeAction;
    // The noun put into the removal question and the field labels.
    QString what;
};

// Any kind other than "departments" yields the positions names.
Names NamesOf(const QString &kind)
{
    if (kind == QLatin1String("departments"))
        return {"IDW_MS_ADDBM", "IDC_LSTCTRL_MS_ABM_BMLIST", "IDC_EDT_MS_ABM_NAME", "IDC_BTN_MS_ABM_ADD",
            "IDC_BTN_MS_ABM_RESET", "mentType", "addMentType", "mentName", "powerId",
            "IDC_EDT_MS_ABM_NEWNAME", "IDC_BTN_MS_ABM_RENAME", "IDC_BTN_MS_ABM_DEL", "renameMentType",
            "delMentType", QStringLiteral("部门")};
    return {"IDW_MS_ADDZW", "IDC_LSTCTRL_MS_AZW_LIST", "IDC_EDT_MS_AZW_NAME", "IDC_BTN_MS_AZW_ADD",
        "IDC_BTN_MS_AZW_RESET", "postName", "addpostname", "poName", "power", "IDC_EDT_MS_AZW_NEWNAME",
        "IDC_BTN_MS_AZW_RENAME", "IDC_BTN_MS_AZW_DEL", "renamepostname", "delpostname",
        QStringLiteral("职位")};
}

// Builds a findPublic reply with one entry of another type, which the page must skip, and one
// entry of the page's type whose name joins several names with "_". For example,
// ListReply("mentType", "甲_乙") lists 乙 then 甲, since the page shows the last joined name first.
std::string ListReply(const std::string &type, const std::string &names)
{
    return R"([{"type":"other","name":"x_y"},{"type":")" + type + R"(","name":")" + names + R"("}])";
}

// Each _data function iterates over kKinds so that every case runs on both pages.
const char *const kKinds[] = {"departments", "positions"};

// What a newer server offers beyond the older actions.
std::vector<std::string> Offers(const Names &n)
{
    // These actions are passed to MakeAdmin. Without them, which is open's default, rename and
    // remove stay disabled (see olderServerOffersNoChanges).
    return {n.renameAction, n.removeAction};
}

} // namespace

class TestNameListPages : public PageTest {
    Q_OBJECT

private slots:
    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void reloadListsNewestFirst_data();
    void reloadListsNewestFirst();
    void reloadAskedDuringReloadRunsOnceMore();
    void reloadFailureKeepsRows_data();
    void reloadFailureKeepsRows();
    void stoppedServerOffersRetry_data();
    void stoppedServerOffersRetry();
    void addBody_data();
    void addBody();
    void addOutcomes_data();
    void addOutcomes();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void secondPressWhileInFlightDoesNothing_data();
    void secondPressWhileInFlightDoesNothing();
    void resetClearsName_data();
    void resetClearsName();
    void olderServerOffersNoChanges_data();
    void olderServerOffersNoChanges();
    void changeBodies_data();
    void changeBodies();
    void changeOutcomes_data();
    void changeOutcomes();
    void checkedBeforeSending_data();
    void checkedBeforeSending();

private:
    // power defaults to -1, the value under which these tests' adds pass the rights check;
    // refusedBeforeSending shows 0 and 3 being refused.
    std::unique_ptr<CMsNameListWnd> open(
        const QString &kind, int power = -1, const std::vector<std::string> &offers = {});
    // Opened by the administrator of a server that offers the changes, showing 乙, 甲.
    std::unique_ptr<CMsNameListWnd> openLoaded(const QString &kind);
    void select(const QString &kind, int row);
    QStringList rows(const QString &kind) const;

    CMsNameListWnd *m_page = nullptr;
};

std::unique_ptr<CMsNameListWnd> TestNameListPages::open(
    const QString &kind, int power, const std::vector<std::string> &offers)
{
    // Each open replaces m_user, so the rights and offers apply only to the page opened here.
    m_user = MakeAdmin(m_server, power, "科长_处长_调度员", offers);
    std::unique_ptr<CMsNameListWnd> page;
    if (kind == QLatin1String("departments"))
        page = std::make_unique<CMsAddBmWnd>(m_user);
    else
        page = std::make_unique<CMsAddZwWnd>(m_user);
    page->show();
    m_page = page.get();
    return page;
}

// A failed first load aborts the whole run through qFatal. Clearing requests afterwards leaves
// each case counting only what its own actions send.
std::unique_ptr<CMsNameListWnd> TestNameListPages::openLoaded(const QString &kind)
{
    const Names n = NamesOf(kind);
    m_replies->set("findPublic", ListReply(n.type, "甲_乙"));
    auto page = open(kind, -1, Offers(n));
    if (!ReloadPage(page.get()))
        qFatal("the page did not load");
    m_server.clearRequests();
    return page;
}

void TestNameListPages::select(const QString &kind, int row)
{
    child<QTableView>(m_page, NamesOf(kind).list)->selectRow(row);
}

// Returns the first-column text of each row, top to bottom.
QStringList TestNameListPages::rows(const QString &kind) const
{
    const QAbstractItemModel *model = child<QTableView>(m_page, NamesOf(kind).list)->model();
    QStringList r;
    for (int row = 0; row < model->rowCount(); ++row)
        r << model->index(row, 0).data().toString();
    return r;
}

// labels and captions pair up by index. captions[0] is also the table's accessible name and
// captions[2] is the edit's accessible name and the column header.
void TestNameListPages::controlsAndCaptions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("labels"); // list, add title, name label
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("departments") << QStringLiteral("departments")
                                 << QStringList {"IDC_STA_MS_ABM_BMLIST", "IDC_STA_MS_ABM",
                                        "IDC_STA_MS_ABM_NAME", "IDC_STA_MS_ABM_EDIT",
                                        "IDC_STA_MS_ABM_NEWNAME"}
                                 << QStringList {
                                        "部门列表", "添加部门", "部门名称", "修改所选部门", "新名称"};
    QTest::newRow("positions") << QStringLiteral("positions")
                               << QStringList {"IDC_STA_MS_AZW_LIST", "IDC_STA_MS_AZW", "IDC_STA_MS_AZW_NAME",
                                      "IDC_STA_MS_AZW_EDIT", "IDC_STA_MS_AZW_NEWNAME"}
                               << QStringList {"职位列表", "添加职位", "职位名称", "修改所选职位", "新名称"};
}

void TestNameListPages::controlsAndCaptions()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, captions);
    auto page = open(kind);
    const Names n = NamesOf(kind);
    QCOMPARE(page->objectName(), QString::fromLatin1(n.window));
    for (int i = 0; i < labels.size(); ++i) {
        auto *label = child<QLabel>(page.get(), qPrintable(labels[i]));
        QCOMPARE(label->text(), captions[i]);
        // Plain text makes a label show its caption literally, never as rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(child<QLineEdit>(page.get(), n.edit)->accessibleName(), captions[2]);
    QCOMPARE(child<QTableView>(page.get(), n.list)->accessibleName(), captions[0]);
    QCOMPARE(child<QPushButton>(page.get(), n.add)->text(), QStringLiteral("添加"));
    QCOMPARE(child<QPushButton>(page.get(), n.reset)->text(), QStringLiteral("重置"));
    auto *list = child<QTableView>(page.get(), n.list);
    QCOMPARE(list->model()->columnCount(), 1);
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), captions[2]);
    QCOMPARE(list->columnWidth(0), 380);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(m_server.requestCount(), size_t(0)); // nothing until the container reloads
}

void TestNameListPages::reloadListsNewestFirst_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : kKinds)
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestNameListPages::reloadListsNewestFirst()
{
    QFETCH(QString, kind);
    const Names n = NamesOf(kind);
    m_replies->set("findPublic", ListReply(n.type, "一_二_三"));
    auto page = open(kind);
    page->Reload();
    // The reply joined 一_二_三, and the rows come out reversed.
    QTRY_COMPARE(rows(kind), (QStringList {"三", "二", "一"}));
    // The reload body carries findContent set to the page's type plus gpsid, with members in
    // sorted order.
    QCOMPARE(
        m_server.lastRequest().body, "{\n   \"findContent\" : \"" + n.type + "\",\n   \"gpsid\" : 12\n}\n");

    // Each reload replaces the rows.
    m_replies->set("findPublic", ListReply(n.type, "四"));
    page->Reload();
    QTRY_COMPARE(rows(kind), QStringList {"四"});
    // An empty array clears the rows without any box.
    m_replies->set("findPublic", "[]");
    page->Reload();
    QTRY_COMPARE(rows(kind), QStringList());
    QVERIFY(m_boxes->texts().isEmpty());
}

// Replies are delayed 200 ms so that the later Reload calls land while the first fetch is still
// running. The two asks made meanwhile fold into one more fetch: exactly two findPublic requests
// and a single reloaded signal.
void TestNameListPages::reloadAskedDuringReloadRunsOnceMore()
{
    m_replies->set("findPublic", ListReply("mentType", "甲"), 200);
    auto page = open(QStringLiteral("departments"));
    QSignalSpy reloaded(page.get(), &CMsPage::reloaded);
    // A zero delay lets the busy indicator show as soon as the fetch starts instead of after the
    // usual wait.
    BusyIndicator::setDelayMs(0);
    page->Reload();
    QVERIFY(page->isReloading());
    // The list shows it is fetching; the page answers meanwhile.
    auto *list = child<QTableView>(page.get(), "IDC_LSTCTRL_MS_ABM_BMLIST");
    QTRY_VERIFY(BusyIndicator::of(list)->isShown());
    // The second reply is set before the extra asks, so only a fetch started after them can show
    // 甲_乙.
    m_replies->set("findPublic", ListReply("mentType", "甲_乙"), 200);
    page->Reload();
    page->Reload();
    // The rows come from a fetch that started after the last ask.
    QTRY_COMPARE(reloaded.count(), 1);
    QCOMPARE(rows(QStringLiteral("departments")), (QStringList {"乙", "甲"}));
    QCOMPARE(m_server.requestsFor("findPublic").size(), size_t(2));
    QVERIFY(!page->isReloading());
    QVERIFY(!BusyIndicator::of(list)->isShown());
    BusyIndicator::setDelayMs(BusyIndicator::kDefaultDelayMs);
}

void TestNameListPages::reloadFailureKeepsRows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reply");
    for (const char *kind : kKinds) {
        QTest::addRow("%s, empty reply", kind) << QString::fromLatin1(kind) << QByteArray();
        QTest::addRow("%s, not json", kind) << QString::fromLatin1(kind) << QByteArray("<html>");
    }
}

// The first reload fills the rows. A second reload with an empty or non-JSON reply shows the
// format error box and leaves the earlier rows in place.
void TestNameListPages::reloadFailureKeepsRows()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reply);
    m_replies->set("findPublic", ListReply(NamesOf(kind).type, "甲_乙"));
    auto page = open(kind);
    page->Reload();
    QTRY_COMPARE(rows(kind), (QStringList {"乙", "甲"}));

    m_replies->set("findPublic", reply.toStdString());
    page->Reload();
    QTRY_COMPARE(m_boxes->texts(), QStringList {"接受服务器数据格式错误!"});
    QCOMPARE(rows(kind), (QStringList {"乙", "甲"}));
}

void TestNameListPages::stoppedServerOffersRetry_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : kKinds)
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The server stops while the page is open: the page names the server it
// cannot reach, not a format error, and "重试" once it is back sends the same
// request again and shows what it now holds.
void TestNameListPages::stoppedServerOffersRetry()
{
    QFETCH(QString, kind);
    const Names n = NamesOf(kind);
    m_replies->set("findPublic", ListReply(n.type, "甲_乙"));
    auto page = open(kind);
    page->Reload();
    QTRY_COMPARE(rows(kind), (QStringList {"乙", "甲"}));
    // The first request's body is kept so the retried request can be compared with it byte for
    // byte.
    const std::string sent = m_server.lastRequest().body;

    m_server.stop();
    // This reply is what the restarted server will give, so the 丙 row proves the retry fetched
    // anew.
    m_replies->set("findPublic", ListReply(n.type, "丙"));
    QStringList texts;
    QList<MessageBox::Buttons> buttons;
    // The first box restarts the server and answers Retry, clearing requests first so that only
    // the retried request is counted. Any later box answers Cancel, so a failing retry cannot
    // loop.
    MessageBox::setHandler([&](const QString &text, MessageBox::Buttons b) {
        texts << text;
        buttons << b;
        if (texts.size() > 1)
            return MessageBox::Answer::Cancel;
        m_server.clearRequests();
        m_server.start();
        return MessageBox::Answer::Retry;
    });
    QSignalSpy reloaded(page.get(), &CMsPage::reloaded);
    page->Reload();
    QTRY_COMPARE(reloaded.count(), 1);
    // A single box means the retry succeeded without a second failure.
    QCOMPARE(texts, QStringList {UnreachableText(m_server)});
    QCOMPARE(int(buttons.value(0)), int(MessageBox::Buttons::RetryCancel));
    QCOMPARE(rows(kind), QStringList {"丙"});
    const auto again = m_server.requestsFor("findPublic");
    QCOMPARE(again.size(), size_t(1));
    QCOMPARE(again.front().body, sent);
}

void TestNameListPages::addBody_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    for (const char *kind : kKinds) {
        // The second row has inner and outer spaces: the add body carries the name exactly as
        // typed, untrimmed.
        QTest::addRow("%s", kind) << QString::fromLatin1(kind) << QStringLiteral("车队");
        QTest::addRow("%s, spaces kept", kind) << QString::fromLatin1(kind) << QStringLiteral(" 车 队 ");
    }
}

void TestNameListPages::addBody()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    const Names n = NamesOf(kind);
    m_replies->set(n.addAction, R"({"backState":true,"result":"ok"})");
    auto page = open(kind);
    child<QLineEdit>(page.get(), n.edit)->setText(name);
    clickButton(page.get(), n.add);
    QTRY_COMPARE(m_server.requestsFor(n.addAction).size(), size_t(1));
    // Members sorted by name: the mark goes out as -1 under each page's own name.
    std::string expected = "{\n   \"gpsid\" : 12,\n   \"" + n.nameMember + "\" : \"" + name.toStdString() +
        "\",\n   \"" + n.markMember + "\" : -1\n}\n";
    // For departments the sorted members are gpsid, mentName, powerId. For positions they are
    // gpsid, poName, power, since "N" sorts before "w".
    QCOMPARE(m_server.requestsFor(n.addAction).front().body, expected);
}

void TestNameListPages::addOutcomes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");
    // reloads tells whether the page fetches the list again and clears the edit before showing the
    // box. A stored, refused or non-JSON reply does; an empty reply or an error status keeps the
    // name.
    QTest::addColumn<bool>("reloads");
    for (const char *kind : kKinds) {
        const QString k = QString::fromLatin1(kind);
        QTest::addRow("%s, stored", kind) << k << 200 << QByteArray(R"({"backState":true,"result":"x"})")
                                          << QStringLiteral("添加成功") << true;
        QTest::addRow("%s, refused", kind)
            << k << 200 << QByteArray(R"({"backState":false,"result":"部门“车队”已存在"})")
            << QStringLiteral("部门“车队”已存在") << true;
        QTest::addRow("%s, not json", kind)
            << k << 200 << QByteArray("<html>") << QStringLiteral("接受服务器数据格式错误!") << true;
        QTest::addRow("%s, no reply", kind)
            << k << 200 << QByteArray() << QStringLiteral("添加失败,链接服务器失败！") << false;
        // It may have been stored, so the box says what the server did.
        QTest::addRow("%s, server error", kind)
            << k << 503 << QByteArray() << RefusedText(m_server, 503) << false;
    }
}

void TestNameListPages::addOutcomes()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    QFETCH(bool, reloads);
    const Names n = NamesOf(kind);
    // The add reply gets the row's HTTP status and body; the list reply after it adds 车队 so a
    // reload is visible.
    m_replies->set(n.addAction, WithStatus(status, reply.toStdString()));
    m_replies->set("findPublic", ListReply(n.type, "甲_车队"));
    auto page = open(kind);
    // What the list shows when the outcome's box comes up.
    QStringList texts;
    QList<QStringList> rowsAtBox;
    // Recording the rows when the box appears proves that the reload finished before the outcome
    // was shown.
    MessageBox::setHandler([&](const QString &text, MessageBox::Buttons) {
        texts << text;
        rowsAtBox << rows(kind);
        return MessageBox::Answer::Ok;
    });
    auto *edit = child<QLineEdit>(page.get(), n.edit);
    edit->setText(QStringLiteral("车队"));
    clickButton(page.get(), n.add);
    QTRY_COMPARE(texts.size(), 1);
    QCOMPARE(texts.front(), box);
    if (reloads) {
        QCOMPARE(rowsAtBox.front(), (QStringList {"车队", "甲"}));
        QCOMPARE(edit->text(), QString());
        QCOMPARE(Actions(m_server), (QStringList {QString::fromStdString(n.addAction), "findPublic"}));
    } else {
        QCOMPARE(edit->text(), QStringLiteral("车队")); // kept for a retry
        QCOMPARE(Actions(m_server), QStringList {QString::fromStdString(n.addAction)});
    }
    // The add button comes back only after the outcome, hence the wait.
    QTRY_VERIFY(child<QPushButton>(page.get(), n.add)->isEnabled());
}

void TestNameListPages::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("power");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box");
    // Registers the same five cases for a kind; label is that page's field name. Power 3 with an
    // empty name shows that rights are checked before the name.
    const auto rows = [](const char *kind, const QString &label) {
        const QString k = QString::fromLatin1(kind);
        QTest::addRow("%s, not an administrator", kind)
            << k << 0 << QStringLiteral("车队") << QStringLiteral("只有超级管理员才能添加部门！");
        QTest::addRow("%s, rights before the name", kind)
            << k << 3 << QString() << QStringLiteral("只有超级管理员才能添加部门！");
        // An empty name or one of only spaces gives the same box; a "_" is refused because the
        // list joins names with it.
        QTest::addRow("%s, empty", kind) << k << -1 << QString() << label + QStringLiteral("不能为空");
        QTest::addRow("%s, spaces only", kind)
            << k << -1 << QStringLiteral("   ") << label + QStringLiteral("不能为空");
        QTest::addRow("%s, separator", kind)
            << k << -1 << QStringLiteral("车_队") << label + QStringLiteral("不能包含下划线“_”");
    };
    rows("departments", QStringLiteral("部门名称"));
    rows("positions", QStringLiteral("职位名称"));
}

void TestNameListPages::refusedBeforeSending()
{
    QFETCH(QString, kind);
    QFETCH(int, power);
    QFETCH(QString, name);
    QFETCH(QString, box);
    const Names n = NamesOf(kind);
    auto page = open(kind, power);
    auto *edit = child<QLineEdit>(page.get(), n.edit);
    edit->setText(name);
    clickButton(page.get(), n.add);
    // The box comes up at once, before any request, and the edit keeps exactly what was typed.
    QCOMPARE(m_boxes->texts(), QStringList {box});
    Settle();
    QCOMPARE(m_server.requestCount(), size_t(0));
    QCOMPARE(edit->text(), name);
}

void TestNameListPages::secondPressWhileInFlightDoesNothing_data()
{
    // Reuses the one-column kind data.
    reloadListsNewestFirst_data();
}

void TestNameListPages::secondPressWhileInFlightDoesNothing()
{
    QFETCH(QString, kind);
    const Names n = NamesOf(kind);
    // The 300 ms delay keeps the add in flight while the button is pressed again.
    m_replies->set(n.addAction, R"({"backState":true})", 300);
    m_replies->set("findPublic", "[]");
    auto page = open(kind);
    child<QLineEdit>(page.get(), n.edit)->setText(QStringLiteral("车队"));
    auto *add = child<QPushButton>(page.get(), n.add);
    add->click();
    // The button is disabled as soon as the first press is handled, so the second press sends
    // nothing more: exactly one add request.
    QVERIFY(!add->isEnabled()); // busy until the outcome is shown
    add->click();
    QTRY_COMPARE(m_boxes->texts(), QStringList {"添加成功"});
    QCOMPARE(m_server.requestsFor(n.addAction).size(), size_t(1));
    QVERIFY(add->isEnabled());
}

void TestNameListPages::resetClearsName_data()
{
    reloadListsNewestFirst_data();
}

void TestNameListPages::resetClearsName()
{
    QFETCH(QString, kind);
    const Names n = NamesOf(kind);
    auto page = open(kind);
    child<QLineEdit>(page.get(), n.edit)->setText(QStringLiteral("车队"));
    // Reset only clears the edit locally and sends nothing.
    clickButton(page.get(), n.reset);
    QCOMPARE(child<QLineEdit>(page.get(), n.edit)->text(), QString());
    Settle();
    QCOMPARE(m_server.requestCount(), size_t(0));
}

void TestNameListPages::olderServerOffersNoChanges_data()
{
    reloadListsNewestFirst_data();
}

void TestNameListPages::olderServerOffersNoChanges()
{
    QFETCH(QString, kind);
    const Names n = NamesOf(kind);
    m_replies->set("findPublic", ListReply(n.type, "甲_乙"));
    auto page = open(kind);
    // No offers were passed to open, so even with a row selected both change buttons stay
    // disabled, carrying the tooltip, and the new-name edit is disabled.
    QVERIFY(ReloadPage(page.get()));
    select(kind, 0);
    for (const char *name : {n.rename, n.remove}) {
        auto *button = child<QPushButton>(page.get(), name);
        QVERIFY2(!button->isEnabled(), name);
        QCOMPARE(button->toolTip(), QStringLiteral("服务器不提供此功能"));
    }
    QVERIFY(!child<QLineEdit>(page.get(), n.newName)->isEnabled());
}

void TestNameListPages::changeBodies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("rename");
    for (const char *kind : kKinds) {
        QTest::addRow("%s, rename", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s, remove", kind) << QString::fromLatin1(kind) << false;
    }
}

void TestNameListPages::changeBodies()
{
    QFETCH(QString, kind);
    QFETCH(bool, rename);
    const Names n = NamesOf(kind);
    const std::string action = rename ? n.renameAction : n.removeAction;
    m_replies->set(action, R"({"backState":true,"result":"已完成"})");
    // openLoaded lists 乙, 甲, so row 1 is 甲.
    auto page = openLoaded(kind);
    QVERIFY(!child<QPushButton>(page.get(), n.rename)->isEnabled()); // nothing selected yet
    select(kind, 1);
    auto *newName = child<QLineEdit>(page.get(), n.newName);
    QCOMPARE(newName->text(), QStringLiteral("甲")); // edited from the name it has
    newName->setText(QStringLiteral("丙 丁"));
    // The list when the outcome's box comes up.
    QStringList texts;
    QList<QStringList> rowsAtBox;
    // The list after the change reverses 丙 丁_乙 into 乙, 丙 丁, proving the page reloaded before its
    // box.
    m_replies->set("findPublic", ListReply(n.type, "丙 丁_乙"));
    MessageBox::setHandler([&](const QString &text, MessageBox::Buttons) {
        texts << text;
        rowsAtBox << rows(kind);
        // Yes accepts the removal question; a rename asks none.
        return MessageBox::Answer::Yes;
    });
    clickButton(page.get(), rename ? n.rename : n.remove);
    const QStringList questions =
        rename ? QStringList() : QStringList {QStringLiteral("确定删除%1“甲”吗？").arg(n.what)};
    // A removal shows the question and then the outcome; a rename shows only the outcome.
    QTRY_COMPARE(texts.size(), questions.size() + 1);
    QCOMPARE(texts.mid(0, questions.size()), questions);
    QCOMPARE(texts.last(), QStringLiteral("已完成"));
    QCOMPARE(rowsAtBox.last(), (QStringList {"乙", "丙 丁"}));
    // Members sorted by name: "mentName" comes before "newName", "poName" after it.
    const std::string old = "   \"" + n.nameMember + "\" : \"甲\"";
    const std::string wanted = "   \"newName\" : \"丙 丁\"";
    const std::string members =
        !rename ? old : (n.nameMember < "newName" ? old + ",\n" + wanted : wanted + ",\n" + old);
    const std::string expected = "{\n   \"gpsid\" : 12,\n" + members + "\n}\n";
    QCOMPARE(m_server.requestsFor(action).front().body, expected);
    // The change is followed by one reload of the list.
    QCOMPARE(Actions(m_server), (QStringList {QString::fromStdString(action), "findPublic"}));
}

void TestNameListPages::changeOutcomes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");
    for (const char *kind : kKinds) {
        const QString k = QString::fromLatin1(kind);
        QTest::addRow("%s, in use", kind)
            << k << QByteArray(R"({"backState":false,"result":"还有 2 位用户"})")
            << QStringLiteral("还有 2 位用户");
        // An empty reply to a removal names the connection failure, worded differently from the
        // add's.
        QTest::addRow("%s, no reply", kind) << k << QByteArray() << QStringLiteral("连接服务器失败！");
    }
}

void TestNameListPages::changeOutcomes()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    const Names n = NamesOf(kind);
    m_replies->set(n.removeAction, reply.toStdString());
    auto page = openLoaded(kind);
    // Row 0 is 乙. The default answer of m_boxes lets the removal go ahead, as the removeAction
    // request shows.
    select(kind, 0);
    clickButton(page.get(), n.remove);
    QTRY_COMPARE(m_boxes->texts(), (QStringList {QStringLiteral("确定删除%1“乙”吗？").arg(n.what), box}));
    QTRY_VERIFY(child<QPushButton>(page.get(), n.remove)->isEnabled());
    QCOMPARE(Actions(m_server), QStringList {QString::fromStdString(n.removeAction)});
    // Neither failure reloads, so the rows are those from openLoaded.
    QCOMPARE(rows(kind), (QStringList {"乙", "甲"}));
}

void TestNameListPages::checkedBeforeSending_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("box");
    for (const char *kind : kKinds) {
        const QString k = QString::fromLatin1(kind);
        const QString label = NamesOf(k).what + QStringLiteral("名称");
        // A single space counts as empty, and a "_" is refused. For removal the new name does not
        // matter; the box is the question itself.
        QTest::addRow("%s, empty", kind)
            << k << QStringLiteral(" ") << true << label + QStringLiteral("不能为空");
        QTest::addRow("%s, separator", kind)
            << k << QStringLiteral("甲_乙") << true << label + QStringLiteral("不能包含下划线“_”");
        QTest::addRow("%s, removal declined", kind)
            << k << QString() << false << QStringLiteral("确定删除%1“乙”吗？").arg(NamesOf(k).what);
    }
}

void TestNameListPages::checkedBeforeSending()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, rename);
    QFETCH(QString, box);
    const Names n = NamesOf(kind);
    auto page = openLoaded(kind);
    select(kind, 0);
    child<QLineEdit>(page.get(), n.newName)->setText(name);
    // No declines the removal question. The rename cases are refused before any question is asked.
    m_boxes->answer(MessageBox::Answer::No);
    clickButton(page.get(), rename ? n.rename : n.remove);
    QCOMPARE(m_boxes->texts(), QStringList {box});
    Settle();
    // None of the three cases sends anything to the server.
    QCOMPARE(m_server.requestCount(), size_t(0));
}

AUTOPOOL_GUI_TEST_MAIN(TestNameListPages)
#include "tst_namelistpages.moc"
