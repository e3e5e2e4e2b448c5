#pragma once

#include "DrivingRule.h"

#include <QWidget>

#include <memory>

class BindingModel;
class CurrentUser;
namespace Ui {
class CMsRBindWnd;
}

// The binding page: the organisation's vehicles with a box each, ticked when
// bound to the loaded rule; the changes go to the server on "提交".
class CMsRBindWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsRBindWnd)

public:
    explicit CMsRBindWnd(const CurrentUser &user, QWidget *parent = nullptr);
    ~CMsRBindWnd() override;

    // Fetches the vehicles and shows them against rule. Changes not yet
    // submitted survive only a reload of the same rule; the user is told
    // when some are dropped.
    void LoadVehicles(const DrivingRule &rule);

    // Sends the pending changes; submitFinished follows.
    void submit();
    // Puts every box back as the server gave it.
    void discardChanges();

    const BindingModel *model() const { return m_model; }
    bool isBusy() const { return m_loading || m_submitting; }
    bool isSubmitting() const { return m_submitting; }
    // The rule shown, once one was loaded.
    bool hasRule() const { return m_hasRule; }
    int ruleId() const;
    QString ruleName() const { return m_ruleName; }
    int pendingCount() const;

signals:
    // A load or a submit is over, whatever its outcome.
    void loadFinished();
    void submitFinished();

private:
    struct LoadResult;
    struct SubmitResult;

    void onFind();
    void updateControls();

    std::unique_ptr<Ui::CMsRBindWnd> m_ui;
    BindingModel *m_model;
    const CurrentUser &m_user;
    QString m_ruleName;
    bool m_hasRule = false;
    bool m_loading = false;
    bool m_submitting = false;
    // Counts loads: a reply for an older load, or a submit made before it,
    // no longer matches what the page shows.
    int m_load = 0;
};
