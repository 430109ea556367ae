// SPDX-License-Identifier: MIT
#include "number_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace dso {

// Paints one line of text from cached glyphs. paintEvent tries paint_glyphs first, which checks
// the label's settings, gets each character from glyph_of and draws them as one run; when it
// returns false, QLabel paints instead. A font change empties the raw font, the metrics and the
// glyphs together, because a glyph index means something only in the font it came from.
void number_label::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        raw_.reset();
        metrics_.reset();
        glyphs_.fill(std::nullopt);
    }
    QLabel::changeEvent(e);
}

std::optional<number_label::glyph> number_label::glyph_of(char16_t c)
{
    // The table ends at code 127, so one 'é' (233) sends the whole text to QLabel.
    if (c >= glyphs_.size())
        return std::nullopt;
    std::optional<glyph>& g = glyphs_[c];
    if (!g) {
        // The glyph and the advance a layout of the text gives, from the same font as the
        // label's other characters; one from another font (a fallback) leaves it to QLabel.
        glyph found;
        QTextLayout layout(QString(QChar(c)), font());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (line.isValid() && runs.size() == 1 && runs[0].glyphIndexes().size() == 1) {
            const QRawFont f = runs[0].rawFont();
            if (!raw_)
                raw_ = f;
            if (f == *raw_) {
                found.index = runs[0].glyphIndexes()[0];
                found.advance = line.horizontalAdvance();
            }
        }
        // Stored even when the lookup failed: index 0 then marks the character as unusable, and
        // later paints do not lay it out again.
        g = found;
    }
    if (g->index == 0)
        return std::nullopt;
    return g;
}

bool number_label::paint_glyphs()
{
    const QString t = text();
    if (!isEnabled() || frameShape() != QFrame::NoFrame || margin() != 0 || indent() >= 0 || wordWrap()
        || !(textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(t))))
        return false;
    QList<quint32> indexes;
    QList<QPointF> at;
    indexes.reserve(t.size());
    at.reserve(t.size());
    qreal width = 0;
    for (const QChar ch : t) {
        const std::optional<glyph> g = glyph_of(ch.unicode());
        if (!g)
            return false;
        indexes.push_back(g->index);
        // With advances 7, 7 and 4 the glyphs stand at 0, 7 and 14, and the width ends at 18.
        at.push_back({width, 0});
        width += g->advance;
    }
    // Must come before raw_ is dereferenced, which may still be unset when no character has been
    // looked up.
    if (indexes.isEmpty())
        return true;

    // Placed as QLabel places one line of text in its contents.
    const QRectF r = contentsRect();
    if (!metrics_) {
        const QFontMetricsF fm(font());
        metrics_ = metrics{fm.ascent(), fm.descent(), fm.height()};
    }
    const metrics& fm = *metrics_;
    const Qt::Alignment a = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = r.left();
    if (a & Qt::AlignHCenter)
        x += (r.width() - width) / 2;
    else if (a & Qt::AlignRight)
        x = r.right() - width;
    // y is the baseline, not the top: centred in a height of 30 from 0, with ascent 12 and font
    // height 16, it is 7 + 12 = 19.
    qreal y = r.top() + fm.ascent;
    if (a & Qt::AlignVCenter)
        y = r.top() + (r.height() - fm.height) / 2 + fm.ascent;
    else if (a & Qt::AlignBottom)
        y = r.bottom() - fm.descent;

    QGlyphRun run;
    run.setRawFont(*raw_);
    run.setGlyphIndexes(indexes);
    run.setPositions(at);
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.drawGlyphRun(QPointF(x, y), run);
    return true;
}

void number_label::paintEvent(QPaintEvent* e)
{
    if (!paint_glyphs())
        QLabel::paintEvent(e);
}

} // namespace dso
