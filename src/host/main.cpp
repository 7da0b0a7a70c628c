#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QMainWindow>

#include "platform/build_config.h"

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", KORVANE_PRODUCT_NAME, KORVANE_APP_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral(KORVANE_PRODUCT_NAME));
    window.resize(1280, 900);
    window.show();
    return app.exec();
}
