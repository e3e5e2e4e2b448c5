#pragma once

#include <QApplication>
#include <QtTest/QTest>

// Qt WebEngine wants shared GL contexts, set before the application exists,
// which QTEST_MAIN does not do.
#define AUTOPOOL_WEB_TEST_MAIN(TestObject)                                                                   \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QApplication app(argc, argv);                                                                        \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
