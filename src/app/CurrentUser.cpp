/*
 * Holds what the login reply said about the user and the server, and derives the flow checks and
 * the action client from that. The getters reflect a login only after FillFromLogin has run, and
 * actions() uses the URL that SetServer last set.
 */
#include "CurrentUser.h"

#include "net/JsonRead.h"

using net::json::Int;
using net::json::Text;

bool CurrentUser::IsInFlow() const
{
    return m_flows.contains(m_poName);
}

bool CurrentUser::IsLastInFlow() const
{
    // Example: "a_b_c" gives cut 3 and mid(4) "c"; with no "_", cut is -1 and mid(0) is the whole
    // text.
    const qsizetype cut = m_flows.lastIndexOf(QLatin1Char('_'));
    return m_flows.mid(cut + 1) == m_poName;
}

void CurrentUser::SetServer(const QString &server)
{
    m_serverIp = server;
    m_serviceUrl = QString::fromStdString(net::MakeServiceUrl(server.toStdString()));
}

void CurrentUser::FillFromLogin(const Json::Value &reply)
{
    m_name = QString::fromStdString(Text(reply, "name"));
    m_count = Int(reply, "count");
    m_power = Int(reply, "power");
    m_mpoid = Int(reply, "mpoid");
    m_poName = QString::fromStdString(Text(reply, "poName"));
    m_flows = QString::fromStdString(Text(reply, "flows"));
    m_superUser = QString::fromStdString(Text(reply, "superUser"));
    m_gpsid = Int(reply, "gpsid");
    // Cleared so that a second login keeps none of the first server's actions; a non-array member
    // or non-string elements add nothing.
    m_actions.clear();
    const Json::Value &actions = net::json::Member(reply, "actions");
    for (unsigned i = 0; actions.isArray() && i < actions.size(); ++i)
        if (const Json::Value &name = net::json::Element(actions, i); name.isString())
            m_actions << QString::fromStdString(name.asString());
}

net::ActionClient CurrentUser::actions() const
{
    return net::ActionClient(m_serviceUrl.toStdString(), m_gpsid);
}
