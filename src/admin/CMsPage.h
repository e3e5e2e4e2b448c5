#pragma once

#include "net/ActionClient.h"

#include <QWidget>

#include <functional>
#include <vector>

// A settings page whose data the container fetches again on every visit.
// Reloads run off the UI thread; one at a time, and a reload asked for while
// one is in flight runs once more after it, so the page ends on fresh data.
class CMsPage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsPage)

public:
    explicit CMsPage(QWidget *parent = nullptr) : QWidget(parent) { }

    void Reload() { reloadThen({}); }
    bool isReloading() const { return m_reloading; }

signals:
    // A reload has ended and the page has shown what it had to say.
    void reloaded();

protected:
    // then runs on the UI thread once the page holds the fetched data.
    void reloadThen(std::function<void()> then);
    // Starts the page's requests; the page calls reloadDone() when it has
    // applied them, on the UI thread.
    virtual void startReload() = 0;
    void reloadDone();
    // What shows a reload still out: the page's list, or the page.
    virtual QWidget *busyTarget() { return this; }

    // Sends a change that the server answers in its envelope. Accepted:
    // stored runs with the reply, the page reloads, and then the server's
    // words are shown; otherwise the reason is shown. done runs last, on the
    // UI thread, either way.
    void sendChange(const net::ActionClient &client, const std::string &action, const Json::Value &members,
        std::function<void(const net::ActionReply &)> stored, std::function<void()> done);

    // A change of the selected item through sendChange, one at a time: asked
    // for while one is out, it is dropped. updateEditControls runs as it
    // starts and as it ends.
    void sendEdit(const net::ActionClient &client, const char *action, const Json::Value &members);
    bool isEditing() const { return m_editing; }
    virtual void updateEditControls() { }

private:
    bool m_editing = false;
    bool m_reloading = false;
    bool m_again = false;
    std::vector<std::function<void()>> m_then;
};
