// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QRawFont>

#include <array>
#include <optional>

namespace dso {

// A label for a figure that changes many times a second (the received count, at every status
// tick). It is a QLabel to everything else, assistive technology included; it only paints plain
// ASCII text from glyphs of its font looked up once, where QLabel would lay the text out and
// shape it again at every paint. Text with anything else, a frame, a margin, an indent or a
// disabled label is painted by QLabel itself.
class number_label : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct glyph {
        quint32 index = 0;
        qreal advance = 0;
    };
    bool paint_glyphs();
    std::optional<glyph> glyph_of(char16_t c);

    std::optional<QRawFont> raw_;
    struct metrics {
        qreal ascent = 0, descent = 0, height = 0;
    };
    std::optional<metrics> metrics_;  // of the font, which a paint would otherwise look up
    std::array<std::optional<glyph>, 128> glyphs_;
};

} // namespace dso
