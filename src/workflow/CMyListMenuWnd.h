#pragma once

#include "ApplicationRecords.h"
#include "CApplyTableWnd.h"
#include "ListMode.h"

#include <QWidget>

#include <functional>
#include <memory>

class ApplicationListModel;
class CurrentUser;
class QModelIndex;
class QRadioButton;
namespace Ui {
class CMyListMenuWnd;
}

// The application list page behind the application, approval and dispatch
// tabs: loads the list for its mode and opens the mode's form on a row.
class CMyListMenuWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMyListMenuWnd)

public:
    // How the page opens its forms; each returns true when the form closed
    // confirmed. Tests put stand-ins here.
    struct FormLauncher {
        std::function<bool(ApplicationRecord &, ApplyFormMode, const CurrentUser &, QWidget *)> apply;
        std::function<bool(ApplicationRecord &, const CurrentUser &, QWidget *)> approve;
        std::function<bool(ApplicationRecord &, const CurrentUser &, QWidget *)> dispatch;
        static FormLauncher Default();
    };

    // Delay of timers 7501 ("empFindAll") and 7502 ("empStateAll").
    static constexpr int kShowDelayMs = 10;

    CMyListMenuWnd(const CurrentUser &user, QWidget *parent = nullptr);
    ~CMyListMenuWnd() override;

    // Switches to mode and reloads.
    void SetListMode(ListMode mode);
    ListMode listMode() const { return m_mode; }

    // Shows the record cache as rows.
    void FillList();

    void setFormLauncher(FormLauncher launcher);
    const ApplicationListModel *model() const { return m_model; }

signals:
    // A load for mode has started.
    void loadStarted(ListMode mode);
    // The newest load is over: its rows are shown or its failure was told.
    void loadFinished(ListMode mode);

private:
    struct LoadResult;

    void startLoad();
    void onLoaded(int load, const LoadResult &result);
    void onFirstButton();
    void onSecondButton();
    void onThirdButton();
    void onDoubleClicked(const QModelIndex &index);
    void onExport();
    void applyColumnWidths();
    void setImages(QRadioButton *button, const QString &plain1, const QString &plain2, const QString &plain3);

    std::unique_ptr<Ui::CMyListMenuWnd> m_ui;
    ApplicationListModel *m_model;
    const CurrentUser &m_user;
    FormLauncher m_forms;
    ListMode m_mode = ListMode::Applications;
    ApplicationRecord m_scratch;
    // Numbers the loads; only the reply of the newest one is shown.
    int m_load = 0;
};
