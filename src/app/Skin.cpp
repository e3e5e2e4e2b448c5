/*
 * Loads the compiled-in style sheet and icons, and gives buttons per-state border images through a
 * style sheet built for each button. Init applies the application's sheet and Release clears it
 * again. SetButtonImages records its lists in a dynamic property that ButtonImages reads back. App
 * icons are built from raw premultiplied ARGB resources, and tab icons are recoloured copies of an
 * SVG icon.
 */
#include "Skin.h"

#include "AppPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResource>

// The skin lives in a static library; naming its resources pulls them in.
static void initSkinResources()
{
    Q_INIT_RESOURCE(skin);
}

namespace Skin {

bool Init(const QString &root)
{
    initSkinResources();
    QFile qss(root + QStringLiteral("/autopool.qss"));
    if (!qss.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    return true;
}

QString ImageDir()
{
    return AppPaths::Current().skinImageDir;
}

void Release()
{
    qApp->setStyleSheet(QString());
}

void SetButtonImages(QAbstractButton *button, const QStringList &plain, const QStringList &checked)
{
    // Index i of each list pairs with index i here, so entries past the fourth are ignored.
    static const char *const plainStates[] = {"", ":hover", ":pressed", ":disabled"};
    static const char *const checkedStates[] = {
        ":checked", ":checked:hover", ":checked:pressed", ":checked:disabled"};
    const QString cls = QString::fromLatin1(button->metaObject()->className());
    QString sheet;
    auto add = [&](const QStringList &files, const char *const *states) {
        for (int i = 0; i < 4 && i < files.size(); ++i) {
            if (files[i].isEmpty())
                continue;
            // Example: a QRadioButton with plain[1] = "a.png" gets the rule "QRadioButton:hover {
            // border-image: url(a.png); }".
            sheet += QStringLiteral("%1%2 { border-image: url(%3); }\n")
                         .arg(cls, QLatin1String(states[i]), files[i]);
        }
    };
    add(plain, plainStates);
    add(checked, checkedStates);
    button->setStyleSheet(sheet);
    // Stored as given, so ButtonImages returns plain then checked, including empty entries and any
    // beyond the fourth.
    button->setProperty("skinImages", plain + checked);
}

QStringList ButtonImages(const QAbstractButton *button)
{
    return button->property("skinImages").toStringList();
}

QPixmap AppPixmap(int size, const QString &root)
{
    initSkinResources();
    const QByteArray data =
        QResource(root + QStringLiteral("/pixels/app-%1.argb").arg(size)).uncompressedData();
    // The resource must hold exactly size*size*4 bytes (16 needs 1024). A missing resource has no
    // data and so gives a null pixmap.
    if (size <= 0 || data.size() != qsizetype(size) * size * 4)
        return {};
    const QImage view(reinterpret_cast<const uchar *>(data.constData()), size, size, size * 4,
        QImage::Format_ARGB32_Premultiplied);
    return QPixmap::fromImage(view.copy()); // data is gone on return
}

QIcon AppIcon(const QString &root)
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        const QPixmap pixmap = AppPixmap(size, root);
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon TabIcon(const QString &name, bool chosen)
{
    const QIcon white(QStringLiteral(":/skin/icons/%1.svg").arg(name));
    if (!chosen)
        return white;
    QIcon icon;
    // Only 22 and 44 pixel versions are made for the chosen state.
    for (const int size : {22, 44}) {
        QPixmap blue = white.pixmap(size, size);
        QPainter p(&blue);
        // SourceIn keeps the icon's alpha and replaces its colour, so the white glyph takes the
        // fill colour with its shape intact.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(blue.rect(), QColor(0x1b, 0x5f, 0xa8));
        p.end();
        icon.addPixmap(blue);
    }
    return icon;
}

void NameInputsFromBuddies(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // Labels without a buddy are skipped, and a later change of caption is not carried over.
        if (QWidget *buddy = label->buddy())
            buddy->setAccessibleName(label->text());
    }
}

} // namespace Skin
