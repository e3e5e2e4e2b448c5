/*
 * Coordinates a page's reloads with the changes it sends to the server. reloadThen queues
 * callbacks and either starts a reload or marks one to run again; the subclass's startReload ends
 * in reloadDone, which runs the queued callbacks once the last reload of the chain ends.
 * sendChange reloads after an accepted change and only then shows the server's result. sendEdit
 * wraps sendChange with a one-at-a-time flag.
 */
#include "CMsPage.h"

#include "app/BusyIndicator.h"
#include "app/MessageBox.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"

void CMsPage::reloadThen(std::function<void()> then)
{
    if (then)
        m_then.push_back(std::move(then));
    // Example: a call made during a reload queues its callback and sets m_again; reloadDone then
    // starts one more fetch, so the callback sees data fetched after it was asked for.
    if (m_reloading) {
        m_again = true;
        return;
    }
    m_reloading = true;
    // The page answers meanwhile, but shows it is fetching.
    BusyIndicator::of(busyTarget())->begin();
    startReload();
}

void CMsPage::reloadDone()
{
    if (m_again) {
        m_again = false;
        startReload();
        return;
    }
    m_reloading = false;
    BusyIndicator::of(busyTarget())->end();
    // m_then is emptied before any callback runs, so a callback that calls reloadThen queues for
    // the next reload and not into this loop.
    const std::vector<std::function<void()>> then = std::exchange(m_then, {});
    for (const auto &f : then)
        f();
    emit reloaded();
}

void CMsPage::sendChange(const net::ActionClient &client, const std::string &action,
    const Json::Value &members, std::function<void(const net::ActionReply &)> stored,
    std::function<void()> done)
{
    net::ActionTexts texts;
    texts.empty = net::msg::ConnectFailed;
    texts.quietWhenNoMembers = false;
    net::RunRequest<net::ActionReply>(
        this, [client, action, members, texts] { return client.call(action, members, texts); },
        [this, client, action, members, stored, done](net::ActionReply reply) {
            // A refused or failed change does not reload; done runs directly unless the user
            // retries.
            if (!reply.ok()) {
                // Sent again only when it never reached the server.
                if (ShowReplyMessage(reply, this, RetryWhen::Submit))
                    return sendChange(client, action, members, stored, done);
                return done();
            }
            if (stored)
                stored(reply);
            // The server's "result" text, or empty if it has none.
            const QString outcome = QString::fromStdString(net::json::Text(reply.root, "result"));
            // The page shows the change before its box does.
            reloadThen([this, outcome, done] {
                if (!outcome.isEmpty())
                    MessageBox::show(outcome, MessageBox::Buttons::Ok, this);
                done();
            });
        });
}

void CMsPage::sendEdit(const net::ActionClient &client, const char *action, const Json::Value &members)
{
    // Dropped, not queued, while another edit is out.
    if (m_editing)
        return;
    m_editing = true;
    updateEditControls();
    sendChange(client, action, members, {}, [this] {
        m_editing = false;
        updateEditControls();
    });
}
