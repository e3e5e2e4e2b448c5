#pragma once

#include <QString>

class QWidget;

namespace app {

// A short word over the bottom of a window that goes by itself: news that
// needs no answer, where a message box would stop the user.
class Toast {
public:
    // Shows text over anchor's window for kShownMs; a newer toast of that
    // window replaces one still shown. The label is named "AutopoolToast".
    static void show(QWidget *anchor, const QString &text);

    static constexpr int kShownMs = 2500;
};

} // namespace app
