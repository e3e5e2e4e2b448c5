#include "CMsPage.h"

void CMsPage::reloadThen(std::function<void()> then)
{
    if (then)
        m_then.push_back(std::move(then));
    if (m_reloading) {
        m_again = true;
        return;
    }
    m_reloading = true;
    setCursor(Qt::BusyCursor); // the page answers meanwhile, but shows it is fetching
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
    unsetCursor();
    const std::vector<std::function<void()>> then = std::exchange(m_then, {});
    for (const auto &f : then)
        f();
    emit reloaded();
}
