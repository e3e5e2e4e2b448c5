#include "TaskWndMgr.h"

#include <QAbstractButton>

TaskWndMgr::TaskWndMgr(QWidget *parent) : QStackedWidget(parent)
{
}

void TaskWndMgr::bind(QAbstractButton *radio, Factory factory)
{
    m_bindings.push_back({radio, std::move(factory), nullptr});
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

void TaskWndMgr::showPage(QAbstractButton *radio)
{
    Binding *b = find(radio);
    if (!b)
        return;
    for (const Binding &other : m_bindings)
        other.radio->setChecked(other.radio == radio);
    if (m_current == radio && b->page)
        return;
    if (!b->page) {
        b->page = b->factory(this);
        addWidget(b->page);
    }
    m_current = radio;
    setCurrentWidget(b->page);
}
