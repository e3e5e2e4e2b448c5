// The reference: a bare Qt Widgets window, started and measured as the client
// is. With "text" it shows one line of Chinese and Latin text in the default
// font, to tell the cost of laying out any text from the client's own work.
// With "form" it holds a plain login form in Qt's own look (a headline, three
// labelled line edits, two buttons; no style sheet, no icon): what any login
// window pays before its skin and its logic.
#include "FirstPaintProbe.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

void addPlainForm(QWidget &window)
{
    auto *root = new QVBoxLayout(&window);
    auto *headline = new QLabel(QStringLiteral("公务用车管理系统"), &window);
    QFont big = headline->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    headline->setFont(big);
    root->addWidget(headline);
    auto *form = new QFormLayout;
    for (const char *caption : {"IP地址：", "用户名：", "密  码："})
        form->addRow(QString::fromUtf8(caption), new QLineEdit(&window));
    root->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("登录"), &window));
    buttons->addWidget(new QPushButton(QStringLiteral("退出"), &window));
    root->addLayout(buttons);
}

} // namespace

int main(int argc, char *argv[])
{
    const bool text = argc > 1 && std::strcmp(argv[1], "text") == 0;
    const bool form = argc > 1 && std::strcmp(argv[1], "form") == 0;
    QApplication app(argc, argv);
    startup_probe::FirstPaint probe([](QWidget *) { return true; }, [] { startup_probe::report(); });
    QWidget window;
    window.resize(400, 300);
    if (text)
        (new QVBoxLayout(&window))->addWidget(new QLabel(QStringLiteral("车辆调度 Autopool"), &window));
    else if (form)
        addPlainForm(window);
    window.show();
    return QApplication::exec();
}
