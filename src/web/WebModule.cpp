#include "WebModule.h"

#include "WebPageLoad.h"
#include "app/MessageBox.h"
#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QOpenGLContext>
#include <QStandardPaths>
#include <QVBoxLayout>

QT_BEGIN_NAMESPACE
// Exported by Qt GUI, though not in its public headers: the context every
// shared OpenGL context (Qt WebEngine's among them) shares with. Declared as
// Qt's private QtGui/private/qopenglcontext_p.h declares it, in Qt's
// namespace. Checked against Qt 6.4.2, whose Qt GUI exports it under this
// name (the program's minimum is 6.4).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace web {

namespace {

QOpenGLContext *g_shareContext = nullptr;

void deleteShareContext()
{
    if (QOpenGLContext::globalShareContext() == g_shareContext)
        QT_PREPEND_NAMESPACE(qt_gl_set_global_share_context)(nullptr);
    delete g_shareContext;
    g_shareContext = nullptr;
}

QtMessageHandler g_previousHandler = nullptr;

void dropLateAttributeWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_previousHandler && !text.contains(QLatin1String("AA_ShareOpenGLContexts")))
        g_previousHandler(type, context, text);
}

// Qt WebEngine draws through OpenGL contexts shared with one global context.
// Asked for before the application exists, Qt makes that context at start,
// which loads the GL driver (and, with a software driver, a compiler) before
// the login window can paint; made here, only a run that shows a web page pays.
// This is what Qt WebEngine does itself when opened after the application
// exists, without the warning it would print.
void shareGlContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    g_shareContext = new QOpenGLContext;
    g_shareContext->setFormat(QSurfaceFormat::defaultFormat());
    g_shareContext->create();
    QT_PREPEND_NAMESPACE(qt_gl_set_global_share_context)(g_shareContext);
    qAddPostRoutine(deleteShareContext);
    // Widgets that share with it check the attribute. Qt warns that it is
    // late, but only the attribute's value is read from here on.
    g_previousHandler = qInstallMessageHandler(dropLateAttributeWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(g_previousHandler);
}

struct Module {
    CreatePageFn create = nullptr;
    QString error;
};

Module open()
{
    shareGlContexts();
    // The page's context menu and its dialogs speak as the program does.
    app::InstallQtTranslation(QStringLiteral("qtwebengine"));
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
    if (m.create) {
        PageSetup setup = PageSetupFor(kind, user);
        setup.chooseDownloadPath = [](const QString &suggested) {
            const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            return MessageBox::saveFileName(QStringLiteral("保存文件"), QDir(dir).filePath(suggested),
                QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
        };
        return m.create(setup, parent);
    }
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
