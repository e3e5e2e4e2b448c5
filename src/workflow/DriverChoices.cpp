#include "DriverChoices.h"

#include "net/ActionClient.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStandardItemModel>

namespace {
// The name is what completes and goes into the field; the list shows the
// telephone beside it, so that two drivers of one name can be told apart.
constexpr int kNameRole = Qt::UserRole;
constexpr int kPhoneRole = Qt::UserRole + 1;
} // namespace

DriverChoices::DriverChoices(QLineEdit *driver, QLineEdit *telephone) :
    QObject(driver), m_driver(driver), m_telephone(telephone)
{
}

void DriverChoices::load(const net::ActionClient &client, std::function<void()> done)
{
    // Silent: an older server answers the action as unknown, and the form
    // then works as it always did.
    net::ActionTexts quiet;
    quiet.empty.reset();
    quiet.unreadable.reset();
    quiet.showRefusal = false;
    quiet.quietLink = true;
    net::RunRequest<net::ActionReply>(
        this, [client, quiet] { return client.call(kAction, Json::Value(Json::objectValue), quiet); },
        [this, done = std::move(done)](net::ActionReply reply) {
            if (reply.ok())
                offer(Read(net::json::Member(reply.root, "result")));
            if (done)
                done();
        });
}

QList<DriverChoices::Driver> DriverChoices::Read(const Json::Value &result)
{
    QList<Driver> drivers;
    const unsigned count = result.isArray() ? result.size() : 0;
    for (unsigned i = 0; i < count && drivers.size() < kMaxDrivers; ++i) {
        const Json::Value &element = net::json::Element(result, i);
        Driver d {QString::fromStdString(net::json::Text(element, "name")),
            QString::fromStdString(net::json::Text(element, "phone"))};
        if (!d.name.trimmed().isEmpty())
            drivers << d;
    }
    return drivers;
}

void DriverChoices::offer(const QList<Driver> &drivers)
{
    if (drivers.isEmpty())
        return;
    if (!m_model) {
        m_model = new QStandardItemModel(this);
        m_completer = new QCompleter(m_model, this);
        m_completer->setCompletionRole(kNameRole);
        m_completer->setCaseSensitivity(Qt::CaseInsensitive);
        m_completer->setFilterMode(Qt::MatchContains);
        m_completer->setObjectName(QStringLiteral("driverCompleter"));
        connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
            [this](const QModelIndex &index) { m_telephone->setText(index.data(kPhoneRole).toString()); });
        m_driver->setCompleter(m_completer);
    }
    m_model->clear();
    for (const Driver &d : drivers) {
        // Shown as plain text by the completer's list.
        auto *item = new QStandardItem(d.phone.isEmpty() ? d.name : d.name + QStringLiteral("  ") + d.phone);
        item->setData(d.name, kNameRole);
        item->setData(d.phone, kPhoneRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
}
