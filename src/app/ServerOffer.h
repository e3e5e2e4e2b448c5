#pragma once

#include <QString>

class CurrentUser;
class QAction;
class QWidget;

// The controls of actions that older servers do not know. The login tells
// which actions the server offers (CurrentUser::offers); the control of one
// it does not offer stays disabled, and its tooltip says why. Pages set each
// such control through here whenever its other conditions change.
namespace serveroffer {

inline const QString NotOffered = QStringLiteral("服务器不提供此功能");

// Enables control when the server offers action and ready holds; tip is its
// tooltip while offered.
void Apply(QWidget *control, const CurrentUser &user, const char *action, bool ready = true,
    const QString &tip = {});
void Apply(QAction *control, const CurrentUser &user, const char *action, bool ready = true,
    const QString &tip = {});

} // namespace serveroffer
