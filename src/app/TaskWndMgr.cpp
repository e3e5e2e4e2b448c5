/*
 * Keeps a list of radio-to-page bindings and switches the stacked widget's current page when a
 * bound radio is clicked, making each page lazily from its factory. An accessibility factory,
 * installed once per process, presents every radio marked by bind as a page tab. showPage keeps
 * all bound radios' checks in step itself. canClosePages asks only created pages that implement
 * ClosingGuard.
 */
#include "TaskWndMgr.h"

#include "ClosingGuard.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace {

// Dynamic property set by bind; TabFactory wraps only radios that carry it.
const char kTabProperty[] = "autopoolTab";

// A bound radio is a tab to screen readers, and its default action is the
// click that switches the page; a plain radio would only toggle its check.
class TabAccessible final : public QAccessibleWidget {
public:
    explicit TabAccessible(QAbstractButton *radio) : QAccessibleWidget(radio, QAccessible::PageTab) { }

    QString text(QAccessible::Text t) const override
    {
        // An explicit accessible name wins over the button's text.
        if (t == QAccessible::Name && !widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        if (t == QAccessible::Name)
            return button()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Reported as selectable, and as selected while checked, as a tab would be.
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }

    QStringList actionNames() const override
    {
        // A disabled tab offers no press action, and doAction ignores one.
        return widget()->isEnabled() ? QStringList {pressAction()} : QStringList {};
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            button()->click();
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *TabFactory(const QString &, QObject *object)
{
    auto *radio = qobject_cast<QAbstractButton *>(object);
    // Returning null leaves every other object to Qt's other factories.
    if (radio && radio->property(kTabProperty).toBool())
        return new TabAccessible(radio);
    return nullptr;
}

} // namespace

TaskWndMgr::TaskWndMgr(QWidget *parent) : QStackedWidget(parent)
{
    // The factory installed last is asked first, before Qt's own.
    static const bool installed = [] {
        // Runs once per process because it initialises a function-local static, however many
        // managers are made.
        QAccessible::installFactory(TabFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void TaskWndMgr::bind(QAbstractButton *radio, Factory factory)
{
    // Set before the cached interface is dropped, so that TabFactory sees the mark when Qt makes
    // the interface again.
    radio->setProperty(kTabProperty, true);
    // Setting the caption already made and cached a plain radio's interface.
    if (QAccessibleInterface *cached = QAccessible::queryAccessibleInterface(radio);
        cached && cached->role() != QAccessible::PageTab)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    // The page starts null; showPage fills it on first selection.
    m_bindings.push_back({radio, std::move(factory), nullptr});
    // Connected during bind, so it runs before handlers connected to clicked later, which then see
    // the new page.
    connect(radio, &QAbstractButton::clicked, this, [this, radio] { showPage(radio); });
}

TaskWndMgr::Binding *TaskWndMgr::find(const QAbstractButton *radio)
{
    for (Binding &b : m_bindings)
        if (b.radio == radio)
            return &b;
    return nullptr;
}

QWidget *TaskWndMgr::pageOf(const QAbstractButton *radio) const
{
    for (const Binding &b : m_bindings)
        if (b.radio == radio)
            return b.page;
    return nullptr;
}

bool TaskWndMgr::canClosePages() const
{
    for (const Binding &b : m_bindings)
        if (auto *guard = dynamic_cast<ClosingGuard *>(b.page); guard && !guard->canClose())
            return false;
    return true;
}

void TaskWndMgr::showPage(QAbstractButton *radio)
{
    Binding *b = find(radio);
    if (!b)
        return;
    for (const Binding &other : m_bindings)
        other.radio->setChecked(other.radio == radio);
    // An early return here avoids making or re-showing the page that is already current.
    if (m_current == radio && b->page)
        return;
    if (!b->page) {
        // The factory gets the manager as parent, and addWidget puts the page into the stack.
        b->page = b->factory(this);
        addWidget(b->page);
    }
    m_current = radio;
    setCurrentWidget(b->page);
}
