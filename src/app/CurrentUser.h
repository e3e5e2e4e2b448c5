#pragma once

#include "net/ActionClient.h"

#include <json/value.h>

#include <QString>
#include <QStringList>

// The logged-in user and the server, as the login left them.
class CurrentUser {
public:
    QString name() const { return m_name; }
    int count() const { return m_count; }
    int power() const { return m_power; }
    int mpoid() const { return m_mpoid; }
    QString poName() const { return m_poName; }
    QString flows() const { return m_flows; }
    QString superUser() const { return m_superUser; }
    QString ServiceUrl() const { return m_serviceUrl; }
    QString serverIp() const { return m_serverIp; }
    int gpsid() const { return m_gpsid; }

    bool isAdministrator() const { return m_power == -1; }

    // Whether the server said at login that it offers the action. Older
    // servers say nothing, and offer none of the actions added since.
    bool offers(const char *action) const { return m_actions.contains(QLatin1String(action)); }

    // poName occurs anywhere in flows; an empty poName always does.
    bool IsInFlow() const;
    // The text after the last "_" of flows is poName; without "_" the whole
    // text is the last step.
    bool IsLastInFlow() const;

    void SetFlows(const QString &flows) { m_flows = flows; }
    // Both come from the same typed server text.
    void SetServer(const QString &server);
    // Overwrites the eight login members and the offered actions from a
    // successful login reply.
    void FillFromLogin(const Json::Value &reply);

    // The action path for this user's server and organisation.
    net::ActionClient actions() const;

private:
    QString m_name;
    int m_count = 0;
    int m_power = -2;
    int m_mpoid = -1;
    QString m_poName;
    QString m_flows;
    QString m_superUser;
    QString m_serviceUrl;
    QString m_serverIp;
    int m_gpsid = 0;
    QStringList m_actions;
};
