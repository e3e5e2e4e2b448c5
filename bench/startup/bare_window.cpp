// The reference: a bare Qt Widgets window, started and measured as the client
// is. With "text" it shows one line of Chinese and Latin text in the default
// font, to tell the cost of laying out any text from the client's own work.
#include "FirstPaintProbe.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cstring>

int main(int argc, char *argv[])
{
    const bool text = argc > 1 && std::strcmp(argv[1], "text") == 0;
    QApplication app(argc, argv);
    startup_probe::FirstPaint probe([](QWidget *) { return true; }, [] { startup_probe::report(); });
    QWidget window;
    window.resize(400, 300);
    if (text)
        (new QVBoxLayout(&window))->addWidget(new QLabel(QStringLiteral("车辆调度 Autopool"), &window));
    window.show();
    return QApplication::exec();
}
