/*
 * Sets a widget's or action's enabled state and tooltip from whether the user's server offers an
 * action, with the same rule in both overloads.
 */
#include "ServerOffer.h"

#include "CurrentUser.h"

#include <QAction>
#include <QWidget>

namespace serveroffer {

void Apply(QWidget *control, const CurrentUser &user, const char *action, bool ready, const QString &tip)
{
    const bool offered = user.offers(action);
    // The server's offer gates the caller's ready flag, and the caller's tip shows only for an
    // offered action.
    control->setEnabled(offered && ready);
    control->setToolTip(offered ? tip : NotOffered);
}

void Apply(QAction *control, const CurrentUser &user, const char *action, bool ready, const QString &tip)
{
    const bool offered = user.offers(action);
    control->setEnabled(offered && ready);
    control->setToolTip(offered ? tip : NotOffered);
}

} // namespace serveroffer
