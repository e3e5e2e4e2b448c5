#include "CMyListMenuWnd.h"

#include "ApplicationListModel.h"
#include "CApproTableWnd.h"
#include "CDispatchTableWnd.h"
#include "CsvExport.h"
#include "app/CurrentUser.h"
#include "app/ListColumns.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMyListMenuWnd.h"

#include <QDir>
#include <QHeaderView>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString img(const char *file)
{
    return Skin::ImageDir() + QLatin1String(file);
}

} // namespace

// What a load hands back to the window: the boxes to show, in order, and on
// success the new cache.
struct CMyListMenuWnd::LoadResult {
    QStringList messages;
    bool ok = false;
    ApplicationList records;
};

CMyListMenuWnd::FormLauncher CMyListMenuWnd::FormLauncher::Default()
{
    return {&CApplyTableWnd::Run, &CApproTableWnd::Run, &CDispatchTableWnd::Run};
}

CMyListMenuWnd::CMyListMenuWnd(const CurrentUser &user, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CMyListMenuWnd>()), m_model(new ApplicationListModel(this)),
    m_user(user), m_forms(FormLauncher::Default())
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);

    // The buttons start blank, in the disabled-look image, until a mode is set.
    const QString blank = img("sp4.bmp");
    for (QRadioButton *b : {m_ui->IDC_RAD_MLM1, m_ui->IDC_RAD_MLM2, m_ui->IDC_RAD_MLM3}) {
        b->setText(QString());
        Skin::SetButtonImages(b, {blank, blank, blank, blank}, {blank, blank, blank, blank});
    }

    QTableView *list = m_ui->IDC_LSTCTRL_MLM_LIST;
    list->setModel(m_model);
    // Rows of one height: a list of thousands of applications lays out at once.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QList<int> widths;
    for (int c = 0; c < ApplicationListModel::ColumnCount; ++c)
        widths << m_model->columnWidth(c);
    listcolumns::Apply(list, widths);
    connect(m_model, &QAbstractItemModel::headerDataChanged, this,
        [this](Qt::Orientation orientation, int first, int last) {
            if (orientation != Qt::Horizontal)
                return;
            QTableView *view = m_ui->IDC_LSTCTRL_MLM_LIST;
            for (int c = first; c <= last; ++c)
                view->setColumnWidth(c, listcolumns::Fit(view, c, m_model->columnWidth(c)));
        });

    connect(m_ui->IDC_RAD_MLM1, &QRadioButton::clicked, this, &CMyListMenuWnd::onFirstButton);
    connect(m_ui->IDC_RAD_MLM2, &QRadioButton::clicked, this, &CMyListMenuWnd::onSecondButton);
    connect(m_ui->IDC_RAD_MLM3, &QRadioButton::clicked, this, &CMyListMenuWnd::onThirdButton);
    connect(list, &QTableView::doubleClicked, this, &CMyListMenuWnd::onDoubleClicked);
    connect(m_ui->IDC_BTN_MLM_EXPORT, &QPushButton::clicked, this, &CMyListMenuWnd::onExport);

    SetListMode(ListMode::Applications);
}

CMyListMenuWnd::~CMyListMenuWnd() = default;

void CMyListMenuWnd::setFormLauncher(FormLauncher launcher)
{
    m_forms = std::move(launcher);
}

void CMyListMenuWnd::setImages(
    QRadioButton *button, const QString &plain1, const QString &plain2, const QString &plain3)
{
    const QString off = img("sp4.bmp");
    Skin::SetButtonImages(button, {plain1, plain2, plain3, off}, {plain3, plain3, plain3, off});
}

void CMyListMenuWnd::SetListMode(ListMode mode)
{
    m_mode = mode;
    switch (mode) {
    case ListMode::Applications:
        m_ui->IDC_RAD_MLM1->setText(QStringLiteral("添加申请"));
        m_ui->IDC_RAD_MLM2->setEnabled(false);
        m_ui->IDC_RAD_MLM3->setEnabled(false);
        setImages(m_ui->IDC_RAD_MLM1, img("sq1.bmp"), img("sq2.bmp"), img("sq3.bmp"));
        break;
    case ListMode::Approvals:
        m_ui->IDC_RAD_MLM1->setText(QStringLiteral("审批"));
        m_ui->IDC_RAD_MLM2->setText(QStringLiteral("审批记录"));
        m_ui->IDC_RAD_MLM2->setEnabled(true);
        m_ui->IDC_RAD_MLM3->setEnabled(false);
        setImages(m_ui->IDC_RAD_MLM1, img("sp1.bmp"), img("sp2.bmp"), img("sp3.bmp"));
        setImages(m_ui->IDC_RAD_MLM2, img("spjl1.bmp"), img("spjl2.bmp"), img("spjl3.bmp"));
        break;
    case ListMode::Dispatches:
        m_ui->IDC_RAD_MLM1->setText(QStringLiteral("调度"));
        m_ui->IDC_RAD_MLM2->setText(QStringLiteral("待还车辆"));
        m_ui->IDC_RAD_MLM3->setText(QStringLiteral("未出车辆"));
        m_ui->IDC_RAD_MLM2->setEnabled(true);
        m_ui->IDC_RAD_MLM3->setEnabled(true);
        break;
    }
    startLoad();
}

void CMyListMenuWnd::startLoad()
{
    const int load = ++m_load;
    const ListMode mode = m_mode;
    emit loadStarted(mode);

    Json::Value members(Json::objectValue);
    members["mpoid"] = m_user.mpoid();
    std::string action = "empFindAll";
    if (mode != ListMode::Applications) {
        // The server picks approvals or dispatches from the user.
        action = "empStateAll";
        members["poName"] = m_user.poName().toStdString();
        members["power"] = m_user.power();
    }
    net::ActionTexts texts;
    texts.empty = net::msg::FetchFailedFull;
    const net::ActionClient client = m_user.actions();

    net::RunRequest<LoadResult>(
        this,
        [client, action, members, texts] {
            LoadResult result;
            net::ActionReply reply = client.call(action, members, texts);
            if (reply.message)
                result.messages << *reply.message;
            if (reply.ok()) {
                result.ok = true;
                ApplicationList records = ReadApplicationRecords(net::json::Member(reply.root, "emp"));
                reply.root = Json::Value();
                result.records = CompactApplicationRecords(std::move(records));
            }
            return result;
        },
        [this, load](LoadResult result) { onLoaded(load, result); });
}

void CMyListMenuWnd::onLoaded(int load, const LoadResult &result)
{
    // A newer load is on its way: this reply would only overwrite it.
    if (load != m_load)
        return;
    const ListMode mode = m_mode;
    const QPointer<CMyListMenuWnd> self(this);
    for (const QString &text : result.messages)
        MessageBox::show(text, MessageBox::Buttons::Ok, this);
    if (!self || load != m_load)
        return;
    if (!result.ok) {
        emit loadFinished(mode);
        return;
    }
    net::ApplyAfter(this, kShowDelayMs, [this, load, mode, records = result.records] {
        if (load != m_load)
            return;
        // Cache and rows change together, so row i is always the record a
        // double-click on row i opens.
        m_model->setRecords(records);
        emit loadFinished(mode);
    });
}

void CMyListMenuWnd::FillList()
{
    m_model->refill();
}

void CMyListMenuWnd::onFirstButton()
{
    const QPointer<CMyListMenuWnd> self(this);
    switch (m_mode) {
    case ListMode::Applications:
        m_scratch.reset();
        if (m_forms.apply(m_scratch, ApplyFormMode::New, m_user, this) && self) {
            SetListMode(ListMode::Applications);
            FillList();
        }
        break;
    case ListMode::Approvals: FillList(); break;
    case ListMode::Dispatches: m_model->replaceStateColumn(QStringLiteral("申请状态")); break;
    }
    if (self)
        m_ui->IDC_RAD_MLM1->setChecked(false);
}

void CMyListMenuWnd::onSecondButton()
{
    switch (m_mode) {
    case ListMode::Approvals:
        MessageBox::show(QStringLiteral("审批记录列表"), MessageBox::Buttons::Ok, this);
        break;
    case ListMode::Dispatches: m_model->replaceStateColumn(QStringLiteral("车牌号码")); break;
    case ListMode::Applications: break;
    }
    m_ui->IDC_RAD_MLM2->setChecked(false);
}

void CMyListMenuWnd::onThirdButton()
{
    if (m_mode == ListMode::Dispatches)
        MessageBox::show(QStringLiteral("未还车辆"), MessageBox::Buttons::Ok, this);
    m_ui->IDC_RAD_MLM3->setChecked(false);
}

void CMyListMenuWnd::onDoubleClicked(const QModelIndex &index)
{
    const ApplicationRecord *record = m_model->record(index.row());
    if (!record)
        return;
    m_scratch = *record;
    const QPointer<CMyListMenuWnd> self(this);
    switch (m_mode) {
    case ListMode::Applications:
        if (m_forms.apply(m_scratch, ApplyFormMode::Modify, m_user, this) && self)
            SetListMode(ListMode::Applications);
        break;
    case ListMode::Approvals:
        m_forms.approve(m_scratch, m_user, this);
        if (self)
            FillList();
        break;
    case ListMode::Dispatches: m_forms.dispatch(m_scratch, m_user, this); break;
    }
}

void CMyListMenuWnd::onExport()
{
    QString name;
    switch (m_mode) {
    case ListMode::Applications: name = QStringLiteral("申请列表"); break;
    case ListMode::Approvals: name = QStringLiteral("审批列表"); break;
    case ListMode::Dispatches: name = QStringLiteral("调度列表"); break;
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = MessageBox::saveFileName(QStringLiteral("导出列表"),
        QDir(dir).filePath(name + QStringLiteral(".csv")), QStringLiteral("CSV 文件 (*.csv)"), this);
    if (path.isEmpty())
        return;
    // What the list shows now, cell for cell.
    const QByteArray bytes = csv::FromModel(*m_model);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        MessageBox::show(QStringLiteral("导出失败：无法写入文件"), MessageBox::Buttons::Ok, this);
}
