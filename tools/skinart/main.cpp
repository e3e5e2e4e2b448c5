// Paints the button and tab images that windows load at run time from
// "Skins/Autopool/", in our own colours.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cstdio>

namespace {

const QColor kTop(0x2a, 0x7b, 0xc9);
const QColor kBottom(0x1b, 0x5f, 0xa8);
const QColor kPage(0xf3, 0xf6, 0xfa);

// Fills a new opaque image with a vertical gradient from kTop at the top edge to kBottom at the
// bottom, used as the background that tab() draws over.
QImage canvas(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, kTop);
    g.setColorAt(1, kBottom);
    p.fillRect(img.rect(), g);
    return img;
}

// state 1 normal, 2 hover, 3 pressed or chosen, 0 disabled.
QImage tab(int state, QColor accent)
{
    QImage img = canvas(QSize(112, 44));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The path is 52 high on a 44-high image, so its lower corners fall outside and only the top
    // two corners show as rounded.
    shape.addRoundedRect(QRectF(0, 0, 112, 52), 6, 6);
    // Any state other than 1, 2 or 3 (0 included) leaves the bare gradient, so the accent is
    // unused then.
    switch (state) {
    // A 3-pixel accent bar on rows 40–42, just above the bottom edge.
    case 1: p.fillRect(QRect(8, 40, 96, 3), accent); break;
    case 2:
        p.fillPath(shape, QColor(255, 255, 255, 40));
        p.fillRect(QRect(8, 40, 96, 3), accent.lighter(130));
        break;
    case 3:
        p.fillPath(shape, kPage);
        // The chosen tab takes the page colour with its accent bar moved to the top edge instead.
        p.fillRect(QRect(0, 0, 112, 3), accent);
        break;
    default: break;
    }
    return img;
}

QImage button(int state, const QString &icon)
{
    QImage img(QSize(120, 34), QImage::Format_RGB32);
    // Painted onto the page colour so the corners outside the rounded shape match the page behind
    // the button.
    img.fill(kPage);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QColor top = QColor(0x33, 0x89, 0xd6), bottom = QColor(0x1f, 0x67, 0xb3);
    // State 1, and any value not tested here, keeps the default blue gradient.
    if (state == 2) {
        top = top.lighter(112);
        bottom = bottom.lighter(112);
    } else if (state == 3) {
        top = bottom = kBottom;
    } else if (state == 0) {
        top = bottom = QColor(0xa9, 0xbb, 0xcf);
    }
    QLinearGradient g(0, 0, 0, 34);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    QPainterPath shape;
    // Inset by half a pixel so the antialiased outline of the 119×33 shape stays inside the 120×34
    // image.
    shape.addRoundedRect(QRectF(0.5, 0.5, 119, 33), 5, 5);
    p.fillPath(shape, g);
    if (!icon.isEmpty()) {
        // Looks up the icon by name in the resource tree, e.g. "add" gives ":/skin/icons/add.svg",
        // and draws it as an 18×18 square at the left.
        QSvgRenderer svg(QStringLiteral(":/skin/icons/%1.svg").arg(icon));
        svg.render(&p, QRectF(10, 8, 18, 18));
    }
    return img;
}

bool save(const QImage &img, const QString &dir, const QString &name)
{
    const QString path = dir + QLatin1Char('/') + name;
    // Written as BMP whatever extension the name has; a failure is reported on stderr and returned
    // rather than stopping the run.
    if (!img.save(path, "BMP")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

QImage appIcon(QSvgRenderer &svg, int size)
{
    // Starts fully transparent so the icon keeps its alpha around the drawn shape.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    return img;
}

// The program's icon at the sizes desktops look for, drawn from our SVG:
// DIR/NxN/apps/autopool.png, as the hicolor theme lays them out.
int paintIcons(const QString &dir)
{
    QSvgRenderer svg(QStringLiteral(":/skin/icons/app.svg"));
    // An unreadable SVG makes the exit code 1, though files are still written.
    bool ok = svg.isValid();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Both %2 take the size, e.g. 48 gives DIR/48x48/apps.
        const QString sub = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        QDir().mkpath(sub);
        // Each size is tried even after a failure; one failed save is enough for exit code 1.
        ok &= appIcon(svg, size).save(sub + QStringLiteral("/autopool.png"), "PNG");
    }
    return ok ? 0 : 1;
}

// The same icon as bare pixels the program shows without an image reader:
// DIR/app-N.argb, N×N premultiplied ARGB words in this machine's byte order.
int paintPixels(const QString &dir)
{
    QSvgRenderer svg(QStringLiteral(":/skin/icons/app.svg"));
    bool ok = svg.isValid();
    QDir().mkpath(dir);
    for (const int size : {16, 32, 48, 64, 128}) {
        const QImage img = appIcon(svg, size);
        QFile out(QStringLiteral("%1/app-%2.argb").arg(dir).arg(size));
        ok &= out.open(QIODevice::WriteOnly);
        // Each row is written as exactly size×4 bytes, so a 16-pixel icon gives 16 rows of 64
        // bytes, 1024 in all, with nothing between rows; a failed open makes every write come up
        // short and clears ok.
        for (int y = 0; y < size; ++y)
            ok &=
                out.write(reinterpret_cast<const char *>(img.constScanLine(y)), qint64(size) * 4) == size * 4;
    }
    return ok ? 0 : 1;
}

int main(int argc, char *argv[])
{
    // Created before any painting or SVG rendering is done.
    QGuiApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // Exit code 2 for no argument, or for a mode flag with no directory after it.
    if (argc < 2 || ((mode == "--icons" || mode == "--pixels") && argc < 3)) {
        std::fprintf(stderr, "usage: autopool-skinart OUTPUT_DIR | --icons ICON_DIR | --pixels DIR\n");
        return 2;
    }
    if (mode == "--icons")
        return paintIcons(QString::fromLocal8Bit(argv[2]));
    if (mode == "--pixels")
        return paintPixels(QString::fromLocal8Bit(argv[2]));
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);

    const struct {
        const char *name;
        QColor accent;
    } tabs[] = {{"ybb", QColor(0xf2, 0xa5, 0x3a)}, {"ycsq", QColor(0x4c, 0xc0, 0x8a)},
        {"ycsp", QColor(0xe5, 0x6b, 0x5d)}, {"dtjk", QColor(0x7d, 0xc4, 0xf5)},
        {"xtsz", QColor(0xb3, 0x9d, 0xdb)}};
    bool ok = true;
    // Five names times three states gives fifteen files, e.g. the first tab's _1.bmp to _3.bmp.
    for (const auto &t : tabs)
        for (int state = 1; state <= 3; ++state)
            ok &= save(
                tab(state, t.accent), dir, QStringLiteral("%1_%2.bmp").arg(QLatin1String(t.name)).arg(state));
    // The disabled tab draws no accent, so the colour passed here has no effect.
    ok &= save(tab(0, kBottom), dir, QStringLiteral("1.bmp"));

    const struct {
        const char *name;
        const char *icon;
    } buttons[] = {{"sq", "add"}, {"sp", "approve"}, {"spjl", "record"}};
    for (const auto &b : buttons)
        for (int state = 1; state <= 3; ++state)
            ok &= save(button(state, QLatin1String(b.icon)), dir,
                QStringLiteral("%1%2.bmp").arg(QLatin1String(b.name)).arg(state));
    // The disabled button is drawn without an icon.
    ok &= save(button(0, QString()), dir, QStringLiteral("sp4.bmp"));
    // Every file is attempted; 1 if any of them failed.
    return ok ? 0 : 1;
}
