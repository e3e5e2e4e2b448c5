#include "WebModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>

namespace web {

namespace {

struct Module {
    CreatePageFn create = nullptr;
    QString error;
};

Module open()
{
    const QString file = QStringLiteral(AUTOPOOL_WEB_MODULE_FILE);
    const QDir appDir(QCoreApplication::applicationDirPath());
    QStringList candidates = {appDir.filePath(file),
        QDir::cleanPath(appDir.filePath(QStringLiteral(AUTOPOOL_WEB_MODULE_INSTALL_DIR "/") + file))};
    // Last, the plain name: a process that links the library already has it.
    candidates << file;
    Module m;
    for (const QString &path : candidates) {
        if (path != file && !QFileInfo::exists(path))
            continue;
        // Never unloaded: Qt WebEngine does not survive being unloaded.
        QLibrary lib(path);
        if (!lib.load()) {
            m.error = lib.errorString();
            continue;
        }
        m.create = reinterpret_cast<CreatePageFn>(lib.resolve(kCreatePageSymbol));
        if (m.create)
            return m;
        m.error = lib.errorString();
    }
    return m;
}

const Module &module()
{
    static const Module m = open();
    return m;
}

bool g_loaded = false;

} // namespace

QWidget *CreatePage(HtmlKind kind, const CurrentUser &user, QWidget *parent)
{
    const Module &m = module();
    g_loaded = m.create != nullptr;
    if (m.create)
        return m.create(kind, user, parent);
    auto *page = new QWidget(parent);
    auto *label = new QLabel(page);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setText(QStringLiteral("网页组件无法加载：") + m.error);
    (new QVBoxLayout(page))->addWidget(label);
    return page;
}

bool IsModuleLoaded()
{
    return g_loaded;
}

} // namespace web
