#pragma once

#include "ApplicationRecords.h"
#include "CApplyTableWnd.h"
#include "FleetRequests.h"
#include "ListMode.h"

#include <QWidget>

#include <functional>
#include <memory>

class ApplicationListModel;
class CurrentUser;
class ListFilterProxy;
class QModelIndex;
class QRadioButton;
class QTableView;
class RowTableModel;
namespace Ui {
class CMyListMenuWnd;
}

// What the page's table shows: the mode's own list, or one the mode's
// buttons bring up.
enum class ListContent {
    Work, // the applications of the mode's load
    Decided, // 审批记录: what the approver decided
    CarsOut, // 待还车辆: dispatched cars not back yet
    FreeCars // 未出车辆: cars free now and for the rest of today
};

// The application list page behind the application, approval and dispatch
// tabs: loads the list for its mode and opens the mode's form on a row. Each
// list can be searched, filtered by state and sorted by any column.
class CMyListMenuWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMyListMenuWnd)

public:
    // How the page opens its forms; each returns true when the form closed
    // confirmed. Tests put stand-ins here; a member left empty opens the
    // real form.
    struct FormLauncher {
        std::function<bool(ApplicationRecord &, ApplyFormMode, const CurrentUser &, QWidget *)> apply;
        std::function<bool(ApplicationRecord &, const CurrentUser &, QWidget *)> approve;
        std::function<bool(ApplicationRecord &, const CurrentUser &, QWidget *)> dispatch;
        std::function<bool(const ApplicationRecord &, const CurrentUser &, QWidget *)> returnCar;
        static FormLauncher Default();
    };

    // Delay of timers 7501 ("empFindAll") and 7502 ("empStateAll").
    static constexpr int kShowDelayMs = 10;

    CMyListMenuWnd(const CurrentUser &user, QWidget *parent = nullptr);
    ~CMyListMenuWnd() override;

    // Switches to mode, shows its own list and reloads it.
    void SetListMode(ListMode mode);
    ListMode listMode() const { return m_mode; }
    ListContent content() const { return m_content; }

    // Shows the record cache as rows.
    void FillList();

    void setFormLauncher(FormLauncher launcher);
    const ApplicationListModel *model() const { return m_model; }

signals:
    // A load for mode has started.
    void loadStarted(ListMode mode);
    // The newest load is over: its rows are shown or its failure was told.
    void loadFinished(ListMode mode);
    // The newest load of a button's list is over, whatever came of it.
    void contentLoaded(ListContent content);
    // A form or a return was stored: what waits for the user may have changed.
    void workChanged();

private:
    struct LoadResult;
    struct ContentResult;
    struct Shown; // one list the table stack holds

    void startLoad();
    void onLoaded(int load, const LoadResult &result);
    void loadContent(ListContent content);
    void onContentLoaded(int load, ListContent content, const ContentResult &result);
    // Does what the button did before the server knew its list.
    void withoutContent(ListContent content);
    void showContent(ListContent content);
    void layoutWorkColumns();
    void refreshFilterChoices();
    void refreshTitle();
    void onFirstButton();
    void onSecondButton();
    void onThirdButton();
    void onDoubleClicked(const QModelIndex &index);
    void onReturn();
    void onExport();
    // After a form closed confirmed: the list again, a note, and the news.
    void afterStored(const QString &note);
    void setImages(QRadioButton *button, const QString &plain1, const QString &plain2, const QString &plain3);
    Shown &shown(ListContent content);
    const Shown &shown(ListContent content) const;
    // The source row under a row of the table shown, or -1.
    int sourceRow(const QModelIndex &index) const;

    std::unique_ptr<Ui::CMyListMenuWnd> m_ui;
    ApplicationListModel *m_model;
    const CurrentUser &m_user;
    FormLauncher m_forms;
    ListMode m_mode = ListMode::Applications;
    ListContent m_content = ListContent::Work;
    ApplicationRecord m_scratch;
    std::vector<std::unique_ptr<Shown>> m_shown; // by ListContent
    QList<fleet::Decided> m_decided;
    ApplicationList m_carsOut;
    // Numbers the loads; only the reply of the newest one is shown.
    int m_load = 0;
    int m_contentLoad = 0;
    // The server answered none of the buttons' lists: they do as before.
    bool m_partsOnly = false;
};
