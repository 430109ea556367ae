// SPDX-License-Identifier: MIT
// The count's label paints from glyphs looked up once; what it shows must be what a QLabel with
// the same text, font, colours and alignment shows, pixel for pixel, whatever the text.
#include "layout_support.h"
#include "number_label.h"
#include "widget_support.h"

#include <QtTest>

namespace {

struct label_pair {
    QWidget top;
    QLabel* plain;
    dso::number_label* fast;

    label_pair(const QString& text, const QFont& font, Qt::Alignment align, bool transparent)
    {
        top.resize(300, 80);
        const QRect r(10, 10, 120, 24);
        plain = dso::make_label(&top, "plain", text, r, QColor(255, 255, 0), font, align, transparent);
        fast = dso::make_label<dso::number_label>(&top, "fast", text, r.translated(0, 40), QColor(255, 255, 0), font,
                                                  align, transparent);
        top.show();
    }

    void set_text(const QString& t)
    {
        plain->setText(t);
        fast->setText(t);
    }
};

// A label's pixels over a background of its own, so a transparent one shows what it paints.
QImage shown(QLabel* l)
{
    QImage img(l->size(), QImage::Format_RGB32);
    img.fill(QColor(0, 0, 0));
    l->render(&img, {}, {}, QWidget::DrawChildren);
    return img;
}

} // namespace

class tst_number_label : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dso::install_font_substitutions(); }

    void paints_what_a_label_paints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("align");
        QTest::addColumn<bool>("transparent");
        const int centre_top = Qt::AlignHCenter | Qt::AlignTop;
        const int right_top = Qt::AlignRight | Qt::AlignTop;
        QTest::newRow("count, centred") << "12345678" << 10.5 << false << centre_top << false;
        QTest::newRow("count after a clear") << "0" << 10.5 << false << centre_top << false;
        QTest::newRow("exponent") << "1.234568E+09" << 10.5 << false << centre_top << false;
        QTest::newRow("frequency, right") << "0000.00" << 10.5 << false << right_top << true;
        QTest::newRow("left, middle") << "2.5" << 12.0 << true << int(Qt::AlignLeft | Qt::AlignVCenter) << true;
        QTest::newRow("bottom") << "-7" << 10.5 << false << int(Qt::AlignRight | Qt::AlignBottom) << false;
        QTest::newRow("unit text") << "KHz" << 10.5 << false << right_top << true;
        QTest::newRow("wider than the label") << "123456789012345678901234567890" << 10.5 << false << centre_top
                                              << false;
        QTest::newRow("Chinese: QLabel's own paint") << "共 12 个" << 10.5 << false << centre_top << false;
        QTest::newRow("empty") << "" << 10.5 << false << centre_top << false;
    }

    void paints_what_a_label_paints()
    {
        QFETCH(QString, text);
        QFETCH(double, points);
        QFETCH(bool, bold);
        QFETCH(int, align);
        QFETCH(bool, transparent);
        label_pair p(text, dso::song_font(points, bold), Qt::Alignment(align), transparent);
        QCOMPARE(shown(p.fast), shown(p.plain));
        // What reads the label reads the same text.
        QCOMPARE(p.fast->text(), text);
    }

    // The glyphs looked up for one text serve the next; a change of font looks them up again.
    void stays_right_as_text_and_font_change()
    {
        label_pair p(QStringLiteral("1"), dso::song_font(10.5), Qt::AlignHCenter | Qt::AlignTop, false);
        const QStringList texts{"1", "98765", "共收到", "4321.5", "", "1E-05", "0"};
        for (const QString& t : texts) {
            p.set_text(t);
            QVERIFY2(shown(p.fast) == shown(p.plain), qPrintable(t));
        }
        for (QLabel* l : {static_cast<QLabel*>(p.plain), static_cast<QLabel*>(p.fast)})
            l->setFont(dso::song_font(14, true));
        for (const QString& t : texts) {
            p.set_text(t);
            QVERIFY2(shown(p.fast) == shown(p.plain), qPrintable(t));
        }
        p.plain->setEnabled(false);
        p.fast->setEnabled(false);
        QCOMPARE(shown(p.fast), shown(p.plain));
    }
};

QTEST_MAIN(tst_number_label)
#include "tst_number_label.moc"
