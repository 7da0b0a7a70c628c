// Renders the application's SVG icon as PNG files for the icon theme's fixed sizes.
// Usage: korvane_render_icons <icon.svg> <output folder> <name> <size>...
// writes <output folder>/<size>x<size>/apps/<name>.png for each size.

#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// Renders an SVG file into a transparent square PNG for each size given on the command line,
// written as <folder>/<size>x<size>/apps/<name>.png. The offscreen platform is set before the
// application object exists, so no display is needed. Fewer than four arguments, or any size that
// does not parse to a positive integer, exits with 2. An unreadable SVG, a folder that cannot be
// made or a failed save exits with 1. Sizes already written stay on disk when a later one fails.
int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 5) {
        std::fprintf(stderr, "usage: korvane_render_icons ICON.svg FOLDER NAME SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "korvane_render_icons: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (const QString &sizeText : arguments.mid(4)) {
        const int size = sizeText.toInt();
        if (size <= 0)
            return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + QLatin1Char('/') + arguments.at(3) + QStringLiteral(".png")))
            return 1;
    }
    return 0;
}
