#pragma once

#include <QStackedWidget>

#include <functional>
#include <vector>

class QAbstractButton;

// Binds pages to tab radios: a page is created the first time its radio is
// chosen, then only shown and hidden. A click switches pages before any
// handler connected after the binding runs.
class TaskWndMgr final : public QStackedWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskWndMgr)

public:
    using Factory = std::function<QWidget *(QWidget *parent)>;

    explicit TaskWndMgr(QWidget *parent = nullptr);

    void bind(QAbstractButton *radio, Factory factory);
    // Checks radio, unchecks the others, creates its page if needed and shows
    // it; nothing when that page is already shown.
    void showPage(QAbstractButton *radio);
    QAbstractButton *currentRadio() const { return m_current; }
    // The page of radio once created; null before.
    QWidget *pageOf(const QAbstractButton *radio) const;
    // Asks every created page that guards changes (ClosingGuard) whether
    // the window may close; stops at the first that says no.
    bool canClosePages() const;

private:
    struct Binding {
        QAbstractButton *radio;
        Factory factory;
        QWidget *page;
    };
    Binding *find(const QAbstractButton *radio);

    std::vector<Binding> m_bindings;
    QAbstractButton *m_current = nullptr;
};
