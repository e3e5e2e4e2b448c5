#pragma once

#include <json/value.h>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QCompleter;
class QLineEdit;
class QStandardItemModel;
namespace net {
class ActionClient;
}

// The organisation's active drivers as completions of the dispatch form's
// driver field: choosing one fills the telephone field too. Free text stays
// allowed, and a server that does not know the action changes nothing.
class DriverChoices final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriverChoices)

public:
    static constexpr char kAction[] = "findDrivers";
    // More than any organisation has; a reply beyond it is cut there.
    static constexpr int kMaxDrivers = 5000;

    struct Driver {
        QString name;
        QString phone;
    };

    // Lives as long as the driver field.
    DriverChoices(QLineEdit *driver, QLineEdit *telephone);

    // Asks for the drivers on a request worker, offers them, then calls done
    // on the UI thread whatever the outcome. Shows no message.
    void load(const net::ActionClient &client, std::function<void()> done);

    // The completer on the driver field, once there are drivers to offer.
    QCompleter *completer() const { return m_completer; }

    // The drivers of a reply's "result", in its order: elements without a
    // name are left out, and anything but an array holds none.
    static QList<Driver> Read(const Json::Value &result);

private:
    void offer(const QList<Driver> &drivers);

    QLineEdit *m_driver;
    QLineEdit *m_telephone;
    QStandardItemModel *m_model = nullptr;
    QCompleter *m_completer = nullptr;
};
