#pragma once

#include "DrivingRule.h"

#include <QWidget>

#include <memory>
#include <vector>

class CurrentUser;
class QCheckBox;
class QComboBox;
class QModelIndex;
class QStandardItemModel;
namespace Ui {
class CMsRDetailWnd;
}

// The rule editor: shows the working rule of the rule list page, adds a new
// rule or changes the one loaded, and fetches the range and parking lists.
class CMsRDetailWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsRDetailWnd)

public:
    enum class Mode { None, Add, Modify };

    // working belongs to the rule list page and outlives this page.
    CMsRDetailWnd(DrivingRule &working, const CurrentUser &user, QWidget *parent = nullptr);
    ~CMsRDetailWnd() override;

    // Add: blanks the working rule and fetches both lists. Modify: shows the
    // working rule for changing. Both fill the form from it.
    void LoadRule(Mode mode);
    Mode mode() const { return m_mode; }
    bool isSaving() const { return m_saving; }

    const std::vector<FenceEntry> &ranges() const { return m_ranges; }
    const std::vector<FenceEntry> &parkingLots() const { return m_parks; }

signals:
    // The server stored rule (with its id); the list page merges it.
    // formCleared: the form showed rule until now; false when another rule
    // was loaded while the request was out.
    void ruleSaved(const DrivingRule &rule, bool formCleared);
    // A save is over, stored or not.
    void saveFinished();
    // One of the two lists arrived and its picker was refilled.
    void listsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct SaveResult;
    struct ListResult;
    // One box for both lists when the server cannot be asked; "重试" fetches
    // both again.
    void tellListFailure(const ListResult &r, int fetch);

    // The title, the save button and the name box for mode.
    void showMode(Mode mode);
    void fillForm();
    void resetForm();
    void onSave();
    void onSaved(int loadAtStart, rules::SaveType type, DrivingRule sent, const SaveResult &result);
    void fetchLists();
    void onAddHoliday();
    void onDeleteHoliday();
    QStringList holidayRows() const;
    void setHolidayRows(const QStringList &rows);
    QCheckBox *dayBox(int day) const;
    static void fillCombo(QComboBox *combo, const std::vector<FenceEntry> &entries);
    static void selectEntry(QComboBox *combo, const std::vector<FenceEntry> &entries, int id);
    static int entryOf(const QComboBox *combo, const std::vector<FenceEntry> &entries, int unchanged);

    std::unique_ptr<Ui::CMsRDetailWnd> m_ui;
    QStandardItemModel *m_holidays;
    DrivingRule &m_working;
    const CurrentUser &m_user;
    Mode m_mode = Mode::None;
    std::vector<FenceEntry> m_ranges;
    std::vector<FenceEntry> m_parks;
    bool m_saving = false;
    // Counts loads and list requests; a reply for an older one is dropped.
    int m_load = 0;
    int m_rangeRequest = 0;
    int m_parkRequest = 0;
    int m_linkTold = 0; // the fetch whose failed link was told
};
