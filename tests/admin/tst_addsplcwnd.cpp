// The approval-flow page as the administrator and the server see it.
#include "Makers.h"
#include "PageTest.h"
#include "admin/CMsAddSplcWnd.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {
// Four positions with their zid. The stored chain 科长_处长_调度员 maps to zids 3, 5 and 12, and 科员 (14)
// is the one left over.
const std::string kPositions = R"({"backState":true,"result":[
    {"zid":3,"poName":"科长"},{"zid":5,"poName":"处长"},{"zid":12,"poName":"调度员"},{"zid":14,"poName":"科员"}]})";

// Object names of the six step lists in step order; the arrays below name the five arrows between
// them, the four add buttons and the six remove buttons.
const char *const kLists[] = {"IDC_CMB_MS_ASPLC_1", "IDC_CMB_MS_ASPLC_2", "IDC_CMB_MS_ASPLC_3",
    "IDC_CMB_MS_ASPLC_4", "IDC_CMB_MS_ASPLC_5", "IDC_CMB_MS_ASPLC_6"};
const char *const kArrows[] = {"IDC_PIC_MS_ASPLC_1", "IDC_PIC_MS_ASPLC_2", "IDC_WL_MS_ASPLC_3",
    "IDC_PIC_MS_ASPLC_4", "IDC_PIC_MS_ASPLC_5"};
const char *const kAdds[] = {
    "IDC_BTN_MS_ASPLC_ADD1", "IDC_BTN_MS_ASPLC_ADD2", "IDC_BTN_MS_ASPLC_ADD3", "IDC_BTN_MS_ASPLC_ADD4"};
const char *const kRemoves[] = {"IDC_BTN_MS_ASPLC_DEL1", "IDC_BTN_MS_ASPLC_DEL2", "IDC_BTN_MS_ASPLC_DEL3",
    "IDC_BTN_MS_ASPLC_DEL4", "IDC_BTN_MS_ASPLC_DEL5", "IDC_BTN_MS_ASPLC_DEL6"};
// Passed as the server's offered actions so that the remove buttons can be enabled.
const std::vector<std::string> kOffers = {"flowsdelete"};

// The exact body the page sends for flowsupdate: contents holds the chosen zids joined by
// underscores, followed by the administrator's gpsid 12.
std::string FlowsBody(const std::string &contents)
{
    return "{\n   \"contents\" : \"" + contents + "\",\n   \"gpsid\" : 12\n}\n";
}
} // namespace

class TestAddSplcWnd : public PageTest {
    Q_OBJECT

private slots:
    void controlsAndCaptions();
    void displayTable_data();
    void displayTable();
    void addButtonsUpToSix();
    void reloadSelectsStoredSteps_data();
    void reloadSelectsStoredSteps();
    void reloadFailures_data();
    void reloadFailures();
    void sendChain_data();
    void sendChain();
    void emptyChainRefused();
    void sendOutcomes_data();
    void sendOutcomes();
    void secondPressWhileInFlightDoesNothing();
    void olderServerOffersNoStepRemoval();
    void removeButtonsForStoredSteps();
    void removeStep_data();
    void removeStep();
    void removalNotDone_data();
    void removalNotDone();

private:
    void prepare() override;
    std::unique_ptr<CMsAddSplcWnd> open(
        const char *flows = "科长_处长_调度员", const std::vector<std::string> &offers = {});
    // Opened and reloaded once.
    std::unique_ptr<CMsAddSplcWnd> openLoaded(
        const char *flows = "科长_处长_调度员", const std::vector<std::string> &offers = {});
    // The remove buttons shown and whether each can be pressed.
    QStringList removeButtons() const;
    QStringList shown(const char *const *names, int count) const;
    QStringList selections() const;

    // Set by open to the page last opened; the helpers below look up its controls through it.
    CMsAddSplcWnd *m_page = nullptr;
};

// Default replies for every test: the position list and a successful flowsupdate.
void TestAddSplcWnd::prepare()
{
    m_replies->set({{"findpostnameall", kPositions},
        {"flowsupdate", R"({"backState":true,"result":"审批流程已更新"})"}});
}

std::unique_ptr<CMsAddSplcWnd> TestAddSplcWnd::open(const char *flows, const std::vector<std::string> &offers)
{
    // The user is rebuilt on each open with the given chain and offered actions, so each test
    // starts from its own stored chain.
    m_user = MakeAdmin(m_server, -1, flows, offers);
    auto page = std::make_unique<CMsAddSplcWnd>(m_user);
    page->show();
    m_page = page.get();
    return page;
}

std::unique_ptr<CMsAddSplcWnd> TestAddSplcWnd::openLoaded(
    const char *flows, const std::vector<std::string> &offers)
{
    auto page = open(flows, offers);
    // A failed first load stops the test run, since every later check relies on the filled lists.
    if (!ReloadPage(page.get()))
        qFatal("the page did not load");
    return page;
}

// The names of the controls shown, of the first count in names.
QStringList TestAddSplcWnd::shown(const char *const *names, int count) const
{
    QStringList r;
    for (int i = 0; i < count; ++i)
        if (child<QWidget>(m_page, names[i])->isVisible())
            r << QString::fromLatin1(names[i]);
    return r;
}

QStringList TestAddSplcWnd::removeButtons() const
{
    QStringList r;
    for (const char *name : kRemoves) {
        const auto *button = child<QPushButton>(m_page, name);
        if (button->isVisible())
            r << QString::fromLatin1(name) + (button->isEnabled() ? QString() : QStringLiteral(" disabled"));
    }
    return r;
}

QStringList TestAddSplcWnd::selections() const
{
    QStringList r;
    // currentText is empty for a list with no choice, so the six entries line up with the six
    // steps.
    for (const char *list : kLists)
        r << child<QComboBox>(m_page, list)->currentText();
    return r;
}

void TestAddSplcWnd::controlsAndCaptions()
{
    auto page = open();
    QCOMPARE(page->objectName(), QStringLiteral("IDW_MS_ADDSPLC"));
    QCOMPARE(child<QLabel>(page.get(), "IDC_STA_MS_ASPLC")->text(), QStringLiteral("修改当前审批流程"));
    QCOMPARE(child<QPushButton>(page.get(), "IDC_BTN_MS_ASPLC_SUBMIT")->text(), QStringLiteral("修改"));
    QVERIFY(child<QWidget>(page.get(), "IDC_WL_PIC_3")->isVisible());
    for (int i = 0; i < 6; ++i)
        QCOMPARE(
            child<QComboBox>(page.get(), kLists[i])->accessibleName(), QStringLiteral("第%1步").arg(i + 1));
    // The lists stay empty until the first reload.
    QCOMPARE(child<QComboBox>(page.get(), kLists[0])->count(), 0);
    // Opening alone sends nothing; the first request comes with the first reload.
    QCOMPARE(m_server.requestCount(), size_t(0));
}

void TestAddSplcWnd::displayTable_data()
{
    QTest::addColumn<QByteArray>("flows");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QStringList>("adds");
    // steps is the number of lists shown: at least three, at most six, and otherwise the stored
    // chain's length. adds is the single add button shown, the one after the last step, and none
    // at six steps.
    QTest::newRow("empty") << QByteArray() << 3 << QStringList {"IDC_BTN_MS_ASPLC_ADD1"};
    QTest::newRow("one name") << QByteArray("科长") << 3 << QStringList {"IDC_BTN_MS_ASPLC_ADD1"};
    QTest::newRow("three") << QByteArray("科长_处长_调度员") << 3 << QStringList {"IDC_BTN_MS_ASPLC_ADD1"};
    QTest::newRow("four") << QByteArray("科员_科长_处长_调度员") << 4
                          << QStringList {"IDC_BTN_MS_ASPLC_ADD2"};
    QTest::newRow("five") << QByteArray("a_b_c_d_e") << 5 << QStringList {"IDC_BTN_MS_ASPLC_ADD3"};
    QTest::newRow("six") << QByteArray("a_b_c_d_e_f") << 6 << QStringList();
    QTest::newRow("seven") << QByteArray("a_b_c_d_e_f_g") << 6 << QStringList();
}

void TestAddSplcWnd::displayTable()
{
    QFETCH(QByteArray, flows);
    QFETCH(int, steps);
    QFETCH(QStringList, adds);
    auto page = open(flows.constData());
    // The step count comes from the stored chain at open, before any reload.
    QCOMPARE(page->stepCount(), steps);
    QStringList lists;
    QStringList arrows;
    for (int i = 0; i < steps; ++i)
        lists << QString::fromLatin1(kLists[i]);
    // One arrow fewer than steps, one between each pair of neighbouring steps.
    for (int i = 0; i + 1 < steps; ++i)
        arrows << QString::fromLatin1(kArrows[i]);
    QCOMPARE(shown(kLists, 6), lists);
    QCOMPARE(shown(kArrows, 5), arrows);
    QCOMPARE(shown(kAdds, 4), adds);
}

void TestAddSplcWnd::addButtonsUpToSix()
{
    auto page = openLoaded();
    // Pressing ADD1, ADD2 and ADD3 in turn takes three steps to six; each press shows the next add
    // button.
    for (int i = 0; i < 3; ++i)
        clickButton(page.get(), kAdds[i]);
    QCOMPARE(page->stepCount(), 6);
    QCOMPARE(shown(kLists, 6).size(), 6);
    QCOMPARE(shown(kArrows, 5).size(), 5);
    QCOMPARE(shown(kAdds, 4), QStringList());
    // A new step offers the positions and shows no choice yet.
    auto *sixth = child<QComboBox>(page.get(), kLists[5]);
    // All four positions are offered, and index -1 means no choice is made.
    QCOMPARE(sixth->count(), 4);
    QCOMPARE(sixth->currentIndex(), -1);
    // The single request is the reload made by openLoaded.
    QCOMPARE(m_server.requestCount(), size_t(1)); // adding a step sends nothing
}

void TestAddSplcWnd::reloadSelectsStoredSteps_data()
{
    QTest::addColumn<QByteArray>("flows");
    QTest::addColumn<QStringList>("selected");
    // selected is each step's text after the reload. A name the server does not list, such as 局长,
    // leaves its step without a choice.
    QTest::newRow("three") << QByteArray("科长_处长_调度员")
                           << QStringList {"科长", "处长", "调度员", "", "", ""};
    QTest::newRow("one") << QByteArray("处长") << QStringList {"处长", "", "", "", "", ""};
    QTest::newRow("unknown name") << QByteArray("局长_处长_调度员")
                                  << QStringList {"", "处长", "调度员", "", "", ""};
    QTest::newRow("empty") << QByteArray() << QStringList {"", "", "", "", "", ""};
}

void TestAddSplcWnd::reloadSelectsStoredSteps()
{
    QFETCH(QByteArray, flows);
    QFETCH(QStringList, selected);
    auto page = openLoaded(flows.constData());
    // The reload asks findpostnameall with only the gpsid in its body.
    QCOMPARE(m_server.lastRequest().path, std::string("/bps/findpostnameall"));
    QCOMPARE(m_server.lastRequest().body, std::string("{\n   \"gpsid\" : 12\n}\n"));
    QCOMPARE(selections(), selected);
    QCOMPARE(child<QComboBox>(page.get(), kLists[4])->count(), 4); // hidden lists are filled too

    // A choice not sent is undone by the next reload.
    child<QComboBox>(page.get(), kLists[0])->setCurrentIndex(3);
    QVERIFY(ReloadPage(page.get()));
    QCOMPARE(selections(), selected);
    QCOMPARE(child<QComboBox>(page.get(), kLists[0])->count(), 4);
    // A successful reload brings up no box.
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestAddSplcWnd::reloadFailures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");
    // The first two rows cannot be read and show the same format text; the third is a refusal, and
    // its result text is shown.
    QTest::newRow("empty reply") << QByteArray() << "接受服务器数据格式错误!";
    QTest::newRow("not json") << QByteArray("<html>") << "接受服务器数据格式错误!";
    QTest::newRow("refused") << QByteArray(R"({"backState":false,"result":"无权限"})") << "无权限";
}

void TestAddSplcWnd::reloadFailures()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    auto page = openLoaded();
    child<QComboBox>(page.get(), kLists[1])->setCurrentIndex(3);
    m_replies->set("findpostnameall", reply.toStdString());
    page->Reload();
    QTRY_COMPARE(m_boxes->texts(), QStringList {box});
    // After a failed reload the lists keep what was on screen, including the unsent 科员 in step
    // two.
    QCOMPARE(selections(), (QStringList {"科长", "科员", "调度员", "", "", ""}));
}

void TestAddSplcWnd::sendChain_data()
{
    QTest::addColumn<QStringList>("choices"); // per shown step; empty for none
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("flows");
    // contents is the chosen zids in step order. An open step is skipped, and a position may
    // appear twice.
    QTest::newRow("as stored") << QStringList {"科长", "处长", "调度员"} << QByteArray("3_5_12")
                               << "科长_处长_调度员";
    QTest::newRow("middle step open")
        << QStringList {"科长", "", "调度员"} << QByteArray("3_12") << "科长_调度员";
    QTest::newRow("four steps") << QStringList {"科员", "科长", "处长", "调度员"} << QByteArray("14_3_5_12")
                                << "科员_科长_处长_调度员";
    QTest::newRow("same position twice")
        << QStringList {"处长", "处长", "调度员"} << QByteArray("5_5_12") << "处长_处长_调度员";
}

void TestAddSplcWnd::sendChain()
{
    QFETCH(QStringList, choices);
    QFETCH(QByteArray, contents);
    QFETCH(QString, flows);
    auto page = openLoaded();
    // Four choices need a fourth list, which ADD1 shows.
    if (choices.size() > 3)
        clickButton(page.get(), "IDC_BTN_MS_ASPLC_ADD1");
    for (int i = 0; i < choices.size(); ++i) {
        auto *list = child<QComboBox>(page.get(), kLists[i]);
        // findText returns -1 for the empty choice, which leaves that step open.
        list->setCurrentIndex(list->findText(choices[i]));
    }
    // Cleared so that only the requests made by the send are compared.
    m_server.clearRequests();
    clickButton(page.get(), "IDC_BTN_MS_ASPLC_SUBMIT");
    QTRY_COMPARE(m_boxes->texts(), QStringList {"审批流程已更新"});
    QCOMPARE(Actions(m_server), QStringList {"flowsupdate"}); // no reload after a send
    QCOMPARE(m_server.lastRequest().body, FlowsBody(contents.toStdString()));
    // The user's stored chain becomes the sent names joined by underscores.
    QCOMPARE(m_user.flows(), flows);
}

void TestAddSplcWnd::emptyChainRefused()
{
    // With an empty chain no list has a choice after the reload, so the page refuses the send
    // itself.
    auto page = openLoaded("");
    m_server.clearRequests();
    clickButton(page.get(), "IDC_BTN_MS_ASPLC_SUBMIT");
    QCOMPARE(m_boxes->texts(), QStringList {"请至少为一步选择职位"});
    // Lets any request in flight finish before the requests are counted.
    Settle();
    QCOMPARE(m_server.requestCount(), size_t(0));
    QCOMPARE(m_user.flows(), QString());
}

void TestAddSplcWnd::sendOutcomes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("changed");
    QTest::newRow("stored") << QByteArray(R"({"backState":true,"result":"审批流程已更新"})")
                            << "审批流程已更新" << true;
    QTest::newRow("refused") << QByteArray(R"({"backState":false,"result":"审批流程格式错误"})")
                             << "审批流程格式错误" << false;
    QTest::newRow("empty reply") << QByteArray() << "连接服务器失败！" << false;
    QTest::newRow("not json") << QByteArray("<html>") << "连接服务器失败！" << false;
}

void TestAddSplcWnd::sendOutcomes()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    QFETCH(bool, changed);
    auto page = openLoaded();
    // Step one becomes 科员, so a stored send yields 科员_处长_调度员.
    child<QComboBox>(page.get(), kLists[0])->setCurrentIndex(3);
    m_replies->set("flowsupdate", reply.toStdString());
    clickButton(page.get(), "IDC_BTN_MS_ASPLC_SUBMIT");
    QTRY_COMPARE(m_boxes->texts(), QStringList {box});
    QCOMPARE(
        m_user.flows(), changed ? QStringLiteral("科员_处长_调度员") : QStringLiteral("科长_处长_调度员"));
    // The send button is enabled again after every outcome.
    QTRY_VERIFY(child<QPushButton>(page.get(), "IDC_BTN_MS_ASPLC_SUBMIT")->isEnabled());
    // The page keeps what it sent, whatever the outcome.
    QVERIFY(ReloadPage(page.get()));
    QCOMPARE(selections().first(), QStringLiteral("科员"));
}

void TestAddSplcWnd::secondPressWhileInFlightDoesNothing()
{
    // The 300 ms delay keeps the first send in flight while the second click arrives.
    m_replies->set("flowsupdate", R"({"backState":true,"result":"ok"})", 300);
    auto page = openLoaded();
    auto *send = child<QPushButton>(page.get(), "IDC_BTN_MS_ASPLC_SUBMIT");
    send->click();
    // The button is disabled at once by the first click, so the second click sends nothing.
    QVERIFY(!send->isEnabled());
    send->click();
    QTRY_COMPARE(m_boxes->texts(), QStringList {"ok"});
    QCOMPARE(m_server.requestsFor("flowsupdate").size(), size_t(1));
}

void TestAddSplcWnd::olderServerOffersNoStepRemoval()
{
    auto page = openLoaded();
    // Without flowsdelete among the offers, each shown remove button is disabled, one per shown
    // step.
    QCOMPARE(removeButtons(),
        (QStringList {"IDC_BTN_MS_ASPLC_DEL1 disabled", "IDC_BTN_MS_ASPLC_DEL2 disabled",
            "IDC_BTN_MS_ASPLC_DEL3 disabled"}));
    QCOMPARE(child<QPushButton>(page.get(), kRemoves[0])->toolTip(), QStringLiteral("服务器不提供此功能"));
}

void TestAddSplcWnd::removeButtonsForStoredSteps()
{
    // Only a step of the stored chain whose position the server lists.
    auto page = openLoaded("局长_处长_调度员", kOffers);
    // The added fourth step is not stored, so its remove button stays disabled; step one's 局长 is
    // not listed by the server, so its button is disabled too.
    clickButton(page.get(), kAdds[0]);
    QCOMPARE(removeButtons(),
        (QStringList {"IDC_BTN_MS_ASPLC_DEL1 disabled", "IDC_BTN_MS_ASPLC_DEL2", "IDC_BTN_MS_ASPLC_DEL3",
            "IDC_BTN_MS_ASPLC_DEL4 disabled"}));
    QCOMPARE(child<QPushButton>(page.get(), kRemoves[1])->toolTip(),
        QStringLiteral("从审批流程中删除“处长”这一步"));
}

void TestAddSplcWnd::removeStep_data()
{
    QTest::addColumn<QByteArray>("flows");
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("outcome");
    // step counts from 1, and body is the flowsdelete request carrying the removed position's zid.
    // after is the chain the user keeps, taken from the reply's flows even when that differs from
    // simply dropping the step.
    QTest::newRow("middle step")
        << QByteArray("科长_处长_调度员") << 2
        << QByteArray(R"({"backState":true,"result":"审批流程已更新：科长_调度员","flows":"科长_调度员"})")
        << QByteArray("{\n   \"gpsid\" : 12,\n   \"zid\" : 5\n}\n")
        << "确定从审批流程中删除“处长”这一步吗？\n在这一步等待的申请将转到下一步。"
        << "科长_调度员" << QStringList {"科长", "调度员", "", "", "", ""} << "审批流程已更新：科长_调度员";
    QTest::newRow("four steps become three")
        << QByteArray("科员_科长_处长_调度员") << 1
        << QByteArray(R"({"backState":true,"result":"审批流程已更新","flows":"科长_处长_调度员"})")
        << QByteArray("{\n   \"gpsid\" : 12,\n   \"zid\" : 14\n}\n")
        << "确定从审批流程中删除“科员”这一步吗？\n在这一步等待的申请将转到下一步。"
        << "科长_处长_调度员" << QStringList {"科长", "处长", "调度员", "", "", ""} << "审批流程已更新";
    QTest::newRow("the server's chain wins")
        << QByteArray("科长_处长_调度员") << 3
        << QByteArray(R"({"backState":true,"result":"审批流程已更新","flows":"处长_科长"})")
        << QByteArray("{\n   \"gpsid\" : 12,\n   \"zid\" : 12\n}\n")
        << "确定从审批流程中删除“调度员”这一步吗？\n在这一步等待的申请将转到下一步。"
        << "处长_科长" << QStringList {"处长", "科长", "", "", "", ""} << "审批流程已更新";
}

void TestAddSplcWnd::removeStep()
{
    QFETCH(QByteArray, flows);
    QFETCH(int, step);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, body);
    QFETCH(QString, question);
    QFETCH(QString, after);
    QFETCH(QStringList, selected);
    QFETCH(QString, outcome);
    m_replies->set("flowsdelete", reply.toStdString());
    auto page = openLoaded(flows.constData(), kOffers);
    m_server.clearRequests();
    // The steps when the outcome's box comes up.
    QStringList texts;
    QList<QStringList> stepsAtBox;
    // Answers Yes to every box and records each box's text together with the step choices at that
    // moment.
    MessageBox::setHandler([&](const QString &text, MessageBox::Buttons) {
        texts << text;
        stepsAtBox << selections();
        return MessageBox::Answer::Yes;
    });
    clickButton(page.get(), kRemoves[step - 1]);
    // Two boxes come up: the confirmation question, then the reply's result text.
    QTRY_COMPARE(texts.size(), 2);
    QCOMPARE(texts.front(), question);
    QCOMPARE(texts.last(), outcome);
    QCOMPARE(m_server.requestsFor("flowsdelete").front().body, body.toStdString());
    // A successful removal is followed by a reload.
    QCOMPARE(Actions(m_server), (QStringList {"flowsdelete", "findpostnameall"}));
    QCOMPARE(m_user.flows(), after);
    // Three lists stay shown even when the chain has two names, since three is the fewest steps
    // shown.
    QCOMPARE(page->stepCount(), 3);
    // By the time of the outcome box, the lists already show the server's chain and the remaining
    // steps are empty.
    QCOMPARE(stepsAtBox.last(), selected);
    QTRY_VERIFY(child<QPushButton>(page.get(), "IDC_BTN_MS_ASPLC_SUBMIT")->isEnabled());
}

void TestAddSplcWnd::removalNotDone_data()
{
    QTest::addColumn<MessageBox::Answer>("answer");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("box"); // after the question
    // A declined question sends nothing and brings no second box; the other rows send flowsdelete
    // and show its failure text.
    QTest::newRow("declined") << MessageBox::Answer::No << QByteArray() << QStringList() << QString();
    QTest::newRow("refused") << MessageBox::Answer::Yes
                             << QByteArray(R"({"backState":false,"result":"审批流程至少需要两步"})")
                             << QStringList {"flowsdelete"} << "审批流程至少需要两步";
    QTest::newRow("no reply") << MessageBox::Answer::Yes << QByteArray() << QStringList {"flowsdelete"}
                              << "连接服务器失败！";
}

void TestAddSplcWnd::removalNotDone()
{
    QFETCH(MessageBox::Answer, answer);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, actions);
    QFETCH(QString, box);
    m_replies->set("flowsdelete", reply.toStdString());
    auto page = openLoaded("科长_处长_调度员", kOffers);
    m_server.clearRequests();
    // Every box is answered with the row's answer, the question included.
    m_boxes->answer(answer);
    clickButton(page.get(), kRemoves[0]);
    // Waits for the second box only in rows where one is expected.
    if (!box.isEmpty())
        QTRY_COMPARE(m_boxes->texts().size(), 2);
    Settle();
    // mid(1) drops the question, so only the outcome box is compared.
    QCOMPARE(m_boxes->texts().mid(1), box.isEmpty() ? QStringList() : QStringList {box});
    QCOMPARE(Actions(m_server), actions);
    QCOMPARE(m_user.flows(), QStringLiteral("科长_处长_调度员"));
    QCOMPARE(selections(), (QStringList {"科长", "处长", "调度员", "", "", ""}));
    // The remove button for step one can be pressed again afterwards.
    QVERIFY(child<QPushButton>(page.get(), kRemoves[0])->isEnabled());
}

AUTOPOOL_GUI_TEST_MAIN(TestAddSplcWnd)
#include "tst_addsplcwnd.moc"
