// The web pages come from a library opened at first use: nothing of Qt
// WebEngine, nor of OpenGL, is in the process before the first web page is
// made, and the library brings no second copy of the program's core. Started
// as the client starts, without shared GL contexts asked for.
#include "app/CurrentUser.h"
#include "web/WebModule.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QRegularExpression>
#include <QTest>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What an ELF file defines and needs. Every symbol table counts, the full one
// included: a copy of the core linked in and hidden (--exclude-libs) shows
// there only.
struct ElfFile {
    bool read = false;
    bool fullTable = false;
    QStringList needed;
    std::vector<std::string> defined;
};

ElfFile readElf(const QString &path)
{
    ElfFile out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const qint64 size = file.size();
    const uchar *base = file.map(0, size);
    if (!base || size < qint64(sizeof(Elf64_Ehdr)))
        return out;
    const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(base);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
        eh->e_shentsize != sizeof(Elf64_Shdr) ||
        qint64(eh->e_shoff + eh->e_shnum * sizeof(Elf64_Shdr)) > size)
        return out;
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(base + eh->e_shoff);
    const auto inFile = [size](const Elf64_Shdr &s) { return qint64(s.sh_offset + s.sh_size) <= size; };
    const auto text = [&](const Elf64_Shdr &strings, size_t at) -> std::string {
        if (at >= strings.sh_size)
            return {};
        const char *p = reinterpret_cast<const char *>(base + strings.sh_offset + at);
        return std::string(p, strnlen(p, strings.sh_size - at));
    };
    for (int i = 0; i < eh->e_shnum; ++i) {
        const Elf64_Shdr &s = sections[i];
        if (s.sh_link >= eh->e_shnum || !inFile(s) || !inFile(sections[s.sh_link]))
            continue;
        const Elf64_Shdr &strings = sections[s.sh_link];
        if (s.sh_type == SHT_SYMTAB || s.sh_type == SHT_DYNSYM) {
            out.fullTable |= s.sh_type == SHT_SYMTAB;
            const auto *syms = reinterpret_cast<const Elf64_Sym *>(base + s.sh_offset);
            for (size_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); ++k)
                if (syms[k].st_shndx != SHN_UNDEF)
                    out.defined.emplace_back(text(strings, syms[k].st_name));
        } else if (s.sh_type == SHT_DYNAMIC) {
            const auto *dyn = reinterpret_cast<const Elf64_Dyn *>(base + s.sh_offset);
            for (size_t k = 0; k < s.sh_size / sizeof(Elf64_Dyn); ++k)
                if (dyn[k].d_tag == DT_NEEDED)
                    out.needed << QString::fromStdString(text(strings, dyn[k].d_un.d_val));
        }
    }
    out.read = true;
    return out;
}

// The program's own objects in this process: the executable and whatever
// libautopool* library is loaded.
QStringList ownObjects()
{
    QStringList objects {QCoreApplication::applicationFilePath()};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const QString path = QString::fromLocal8Bit(info->dlpi_name);
            if (QFileInfo(path).fileName().startsWith(QLatin1String("libautopool")))
                static_cast<QStringList *>(data)->append(QFileInfo(path).canonicalFilePath());
            return 0;
        },
        &objects);
    return objects;
}

bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains("libQt6WebEngine");
}

} // namespace

class TestWebModule : public QObject {
    Q_OBJECT

private slots:
    void opensOnFirstPageOnly();
    void oneCoreInTheProcess_data();
    void oneCoreInTheProcess();
};

void TestWebModule::opensOnFirstPageOnly()
{
    QVERIFY(!webEngineMapped());
    QVERIFY(!web::IsModuleLoaded());
    QVERIFY(!QOpenGLContext::globalShareContext());
    // Qt WebEngine complains when it finds no shared context to draw through.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenGL|ShareOpenGLContexts|from a plugin")));

    CurrentUser user;
    user.SetServer(QStringLiteral("127.0.0.1"));
    QWidget host;
    for (HtmlKind kind : {HtmlKind::Statistics, HtmlKind::Map}) {
        std::unique_ptr<QWidget> page(web::CreatePage(kind, user, &host));
        QVERIFY(web::IsModuleLoaded());
        QCOMPARE(page->metaObject()->className(), "CHtmlDlgWnd");
        QCOMPARE(page->objectName(), QStringLiteral("IDW_HTMLDLG"));
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("IDC_HTML_HTMLCTRL")));
        QCOMPARE(page->parentWidget(), &host);
    }
    QVERIFY(webEngineMapped());
    QVERIFY(QOpenGLContext::globalShareContext());
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
}

// Each piece of the core that holds state is a symbol of its own (mangled
// names: a function, or a function's static).
void TestWebModule::oneCoreInTheProcess_data()
{
    QTest::addColumn<QByteArray>("symbol");
    QTest::newRow("request pool") << QByteArray("_ZN3net11RequestPoolEv");
    QTest::newRow("cookie jar") << QByteArray("N3net12_GLOBAL__N_13jarEv");
    QTest::newRow("libcurl set-up") << QByteArray("N3net4curl3LibEv");
    QTest::newRow("paths layout") << QByteArray("N8AppPaths7CurrentEv");
    QTest::newRow("current user") << QByteArray("11CurrentUser");
    // Anything else of the server link: requests, texts, cookies.
    QTest::newRow("namespace net") << QByteArray("N3net");
}

// After a web page was made, the executable alone holds the core: the web
// library neither contains a copy nor needs a shared one.
void TestWebModule::oneCoreInTheProcess()
{
    QFETCH(QByteArray, symbol);
    QVERIFY(web::IsModuleLoaded());
    const QStringList objects = ownObjects();
    const QString exe = objects.first();
    QVERIFY2(objects.size() == 2 && objects.last().endsWith(QLatin1String("/libautopool_web.so")),
        qPrintable(objects.join(QLatin1Char(' '))));

    QStringList holders;
    QStringList details;
    for (const QString &path : objects) {
        const ElfFile elf = readElf(path);
        QVERIFY2(elf.read, qPrintable(path));
        // Without it a hidden copy could not be seen.
        QVERIFY2(elf.fullTable, qPrintable(path + QLatin1String(" has no full symbol table")));
        for (const QString &lib : elf.needed)
            QVERIFY2(!lib.startsWith(QLatin1String("libautopool")), qPrintable(path + " needs " + lib));
        QStringList found;
        for (const std::string &name : elf.defined)
            if (name.find(symbol.toStdString()) != std::string::npos)
                found << QString::fromStdString(name);
        if (found.isEmpty())
            continue;
        holders << path;
        details << path + QLatin1String(": ") + found.mid(0, 3).join(QLatin1Char(' '));
    }
    QVERIFY2(holders == QStringList {exe}, qPrintable(details.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWebModule)
#include "tst_webmodule.moc"
