/*
 * Checks that ItemTextPainter's kept drawing of a view cell's text gives the same pixels as
 * drawing it directly. Each row builds a style option and draws it once with a fresh painter's
 * draw. It then draws it twice with one static painter's drawOver, on images filled with the same
 * background. On a mismatch both images are saved to the temp directory and the row fails.
 */
#include <QApplication>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QtTest>

#include "constructor/item_text_painter.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// The same colour fills every image and is passed to drawOver, so a kept cell laid over it must
// equal text drawn straight onto it.
const QColor kBackground(0x14, 0x17, 0x1c);
const QSize kImageSize(420, 40);

QStyleOptionViewItem cellOption(const QString &text, const QFont &font, const QColor &colour, int width, bool wraps)
{
    QStyleOptionViewItem option;
    // The cell sits inset inside the 420×40 image; rows vary its width to force elision.
    option.rect = QRect(12, 6, width, 24);
    option.text = text;
    option.font = font;
    option.palette.setColor(QPalette::Text, colour);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.direction = Qt::LeftToRight;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = Qt::ElideRight;
    option.features = QStyleOptionViewItem::HasDisplay;
    if (wraps)
        option.features |= QStyleOptionViewItem::WrapText;
    return option;
}

QImage blank()
{
    QImage image(kImageSize, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

} // namespace

class ItemTextPainterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A cell drawn over its background from the kept cells looks exactly as one drawn directly,
    // the first time and when it is shown again; cells differing in colour, font or width are
    // kept apart (one painter serves every row, as one serves a whole table).
    void keptCellsMatchTheDirectDrawing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wraps");
        // drawn is what both draw calls must return; the row with a line separator and the
        // wrapping row too long to fit give false.
        QTest::addColumn<bool>("drawn");

        const QColor accent(0xff, 0xbf, 0x47);
        const QColor muted(0xb0, 0xb8, 0xc4);
        const QString name = u"orders-2024.00001"_s;
        QTest::newRow("link") << name << false << 14 << accent << 300 << false << true;
        QTest::newRow("same name, other colour") << name << false << 14 << muted << 300 << false << true;
        QTest::newRow("same name, italic") << name << true << 14 << muted << 300 << false << true;
        QTest::newRow("same name, larger") << name << false << 18 << accent << 300 << false << true;
        QTest::newRow("same name, elided") << name << false << 14 << accent << 80 << false << true;
        QTest::newRow("same name, elided less") << name << false << 14 << accent << 95 << false << true;
        QTest::newRow("italic label") << u"no alias"_s << true << 14 << muted << 400 << false << true;
        QTest::newRow("beyond ASCII") << u"Größe-Öl ÄLIAS-ß"_s << false << 14 << accent << 300 << false << true;
        QTest::newRow("emoji") << u"logs-🙂-2024"_s << false << 14 << accent << 300 << false << true;
        QTest::newRow("right-to-left letters") << u"سجلات-2024"_s << false << 14 << accent << 300 << false << true;
        QTest::newRow("glyphs below the line") << u"jqpgy_|"_s << true << 14 << accent << 300 << false << true;
        QTest::newRow("empty") << QString() << false << 14 << accent << 300 << false << true;
        QTest::newRow("two lines") << u"first\u2028second"_s << false << 14 << accent << 300 << false << false;
        QTest::newRow("too long for a wrapping cell") << name << false << 14 << accent << 60 << true << false;
    }

    void keptCellsMatchTheDirectDrawing()
    {
        QFETCH(QString, text);
        QFETCH(bool, italic);
        QFETCH(int, pixelSize);
        QFETCH(QColor, colour);
        QFETCH(int, width);
        QFETCH(bool, wraps);
        QFETCH(bool, drawn);

        QFont font = QApplication::font();
        font.setPixelSize(pixelSize);
        font.setItalic(italic);
        const QStyleOptionViewItem option = cellOption(text, font, colour, width, wraps);

        QImage direct = blank();
        {
            QPainter painter(&direct);
            QCOMPARE(ItemTextPainter().draw(&painter, option), drawn);
        }
        // Static, so kept cells carry over from row to row and rows differing only in colour, font
        // or width check that none is reused for another.
        static ItemTextPainter kept;
        // The second pass draws the same option again, so it can take what the first pass kept.
        for (const char *pass : { "first", "again" }) {
            QImage cached = blank();
            {
                QPainter painter(&cached);
                QCOMPARE(kept.drawOver(&painter, option, kBackground), drawn);
            }
            if (cached != direct) {
                direct.save(QDir::temp().filePath(u"item-text-direct.png"_s));
                cached.save(QDir::temp().filePath(u"item-text-cached.png"_s));
                QFAIL(qPrintable(u"the %1 drawing from the kept cells differs (images in %2)"_s.arg(
                    QLatin1String(pass), QDir::tempPath())));
            }
        }
        // When nothing is drawn the image must stay plain background. Empty text may also leave it
        // blank, so only non-empty drawn text must change pixels.
        if (!drawn)
            QCOMPARE(direct, blank());
        else if (!text.isEmpty())
            QVERIFY(direct != blank());
    }
};

// QTEST_MAIN creates the application that QApplication::font needs.
QTEST_MAIN(ItemTextPainterTest)
#include "item_text_painter_test.moc"
