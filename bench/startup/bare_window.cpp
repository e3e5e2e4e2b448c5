// The reference: a bare Qt Widgets window, started and measured as the client is.
#include "FirstPaintProbe.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    startup_probe::FirstPaint probe([](QWidget *) { return true; }, [] { startup_probe::report(); });
    QWidget window;
    window.resize(400, 300);
    window.show();
    return QApplication::exec();
}
