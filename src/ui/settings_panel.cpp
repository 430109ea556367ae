// SPDX-License-Identifier: MIT
#include "settings_panel.h"

#include "layout_support.h"
#include "widget_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

namespace dso {

namespace {

// Builds the serial settings panel and moves text between its boxes and the rest of the program.
// The constructor makes five rows of label and box, filled from a default panel_texts. list_ports
// renews the changeable end of the port list, shown gathers the texts that read interprets, and
// focus_box and refusal_message serve a text that was refused. The edit text is what counts, not
// the list index, because a box may show text that is no entry.
QStringList qt_list(const std::vector<std::string>& entries)
{
    QStringList l;
    for (const std::string& e : entries)
        l << QString::fromStdString(e);
    return l;
}

// The box keeps its place and size in the layout; its list opens as wide as its longest entry
// needs, so whole device names can be read.
class settings_box : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        QAbstractItemView* v = view();
        // Widest entry plus the frame on both sides. With a hint of 180, a frame of 1 and a scroll
        // bar of 15 the need is 180 + 2 + 15 = 197, which wins over a box 73 wide.
        int need = v->sizeHintForColumn(0) + 2 * v->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, v);
        if (count() > maxVisibleItems())
            need += v->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, v->verticalScrollBar());
        // Set before the base call so the list already opens at this width, and never narrower
        // than the box.
        v->setMinimumWidth(std::max(need, width()));
        QComboBox::showPopup();
    }
};

QComboBox* make_box(QWidget* parent, const char* name, QLabel* label, const QRect& r, const QStringList& items,
                    const std::string& initial)
{
    auto* c = place(new settings_box(parent), name, r);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);  // typed text never becomes an entry
    c->setCompleter(nullptr);                  // and is never completed: a typed "4" stays "4"
    c->addItems(items);
    // Comes after addItems, since filling an empty box chooses its first entry, and before
    // setEditText, since a change of index rewrites the text.
    c->setCurrentIndex(-1);  // starts with its text shown and no entry chosen
    c->setEditText(QString::fromStdString(initial));
    // The box's text may be longer than the box: the tooltip shows all of it.
    c->setToolTip(c->currentText());
    // Connected only after the first text was set, which is why the tooltip is set once by hand
    // above.
    QObject::connect(c, &QComboBox::editTextChanged, c, &QWidget::setToolTip);
    label->setBuddy(c);  // a screen reader names the box by its label
    return c;
}

} // namespace

settings_panel::settings_panel(QWidget* parent) : QWidget(parent)
{
    place(this, "com_pic", twips_rect(360, 1680, 2655, 3375));
    // A plain child widget paints no background of its own; without this the parent would show
    // through.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, window_text_colour());
    setPalette(p);

    const QFont song12 = song_font(12);
    const QColor purple(128, 0, 128);
    const panel_texts start;

    auto* frame5 = make_frame(this, "Frame5", twips_rect(120, 0, 2415, 3255));
    auto* label1 = make_label(frame5, "Label1", QStringLiteral("串 口 设 置"), twips_rect(405, 240, 1575, 375),
                              QColor(0, 0, 255), song_font(12, true));
    label1->setAccessibleName(label1->text());

    // A caption and the box it labels, one row of the panel.
    auto row = [&](const char* label_name, const char* caption, const QRect& label_at, const char* name, int y,
                   const std::vector<std::string>& entries, const std::string& initial) {
        auto* label = make_label(frame5, label_name, QString::fromUtf8(caption), label_at, purple, song12);
        return make_box(frame5, name, label, twips_rect(1125, y, 1095, 300), qt_list(entries), initial);
    };
    // Rows follow each other at 360 twips, which is 24 px; a box is 300 twips or 20 px high,
    // leaving 4 px between boxes.
    comm_port_ = row("Label2", "串 口 :", twips_rect(120, 765, 975, 255), "comm_port", 720, port_entries(), start.port);
    comm_baud_ = row("Label3", "波特率:", twips_rect(120, 1125, 1095, 375), "comm_baud", 1080, baud_entries(),
                     start.baud);
    comm_parity_ = row("Label4", "校验位:", twips_rect(120, 1470, 975, 375), "comm_parity", 1440, parity_entries(),
                       start.parity);
    comm_data_ = row("comm_dat", "数据位:", twips_rect(120, 1815, 975, 375), "comm_data", 1800, data_entries(),
                     start.data);
    comm_stop_ = row("Label6", "停止位:", twips_rect(120, 2175, 975, 375), "comm_stop", 2160, stop_entries(),
                     start.stop);

    confirm_ = make_button(frame5, "confirm", QStringLiteral("确  定"), twips_rect(120, 2760, 975, 375));
    confirm_->setFont(song_font(10.5, true));
    cancel_ = make_button(frame5, "cancel", QStringLiteral("取  消"), twips_rect(1320, 2760, 975, 375));
    cancel_->setFont(song_font(10.5, true));
}

void settings_panel::list_ports(const QStringList& devices)
{
    // The choice is remembered by its text, because its index may change when the devices do.
    const int chosen = comm_port_->currentIndex();
    const QString chosen_text = chosen >= 0 ? comm_port_->itemText(chosen) : QString();
    const QString shown = comm_port_->currentText();
    // Keeps the passing text changes below from listeners. The tooltip handler is silenced too,
    // which does no harm as the text ends as it began.
    QSignalBlocker block(comm_port_);
    // Removes from the end until the fixed entries are left: with 4 fixed, 2 devices and the demo
    // entry, indexes 6, 5 and 4 go.
    while (comm_port_->count() > static_cast<int>(port_entries().size()))
        comm_port_->removeItem(comm_port_->count() - 1);
    for (const QString& dev : devices) {
        comm_port_->addItem(dev);
        comm_port_->setItemData(comm_port_->count() - 1, dev, Qt::ToolTipRole);
    }
    comm_port_->addItem(QString::fromUtf8(demo_entry));
    // findText gives -1 for a device that is gone, so then no entry is chosen. One that moved from
    // index 4 to 5 is found again.
    comm_port_->setCurrentIndex(chosen >= 0 ? comm_port_->findText(chosen_text) : -1);
    // Has to be last, because setCurrentIndex overwrites the edit text. This brings back typed
    // text and the path of a device no longer listed.
    comm_port_->setEditText(shown);
}

panel_texts settings_panel::shown() const
{
    // The values are matched by position, so their order must follow the fields of panel_texts.
    return {comm_port_->currentText().toStdString(), comm_baud_->currentText().toStdString(),
            comm_parity_->currentText().toStdString(), comm_data_->currentText().toStdString(),
            comm_stop_->currentText().toStdString()};
}

QComboBox* settings_panel::box(panel_box b) const
{
    switch (b) {
    case panel_box::port: return comm_port_;
    case panel_box::baud: return comm_baud_;
    case panel_box::parity: return comm_parity_;
    case panel_box::data: return comm_data_;
    case panel_box::stop: return comm_stop_;
    }
    return comm_port_;
}

void settings_panel::focus_box(panel_box b)
{
    QComboBox* c = box(b);
    c->setFocus(Qt::OtherFocusReason);
    // lineEdit() is null for a box that is not editable; make_box makes these editable.
    c->lineEdit()->selectAll();
}

QString refusal_message(const panel_refusal& r)
{
    // A pasted page of text would make a box no screen can show.
    constexpr qsizetype longest = 64;
    QString text = QString::fromStdString(r.text);
    // Lengths are in UTF-16 units. A text of 64 stays whole and one of 65 is cut to 64 plus the
    // ellipsis, or to 63 when unit 63 is the first half of a surrogate pair, which must not be
    // split.
    if (text.size() > longest)
        text = text.left(text.at(longest - 1).isHighSurrogate() ? longest - 1 : longest) + u'…';

    // The text goes in through a single arg call, so a "%1" typed by the user is shown as typed.
    switch (r.box) {
    case panel_box::port:
        return QStringLiteral("串口\"%1\"无效：请从列表中选择，或输入以 /dev/ 开头的设备路径。").arg(text);
    case panel_box::baud:
        return QStringLiteral("波特率\"%1\"无效：请从列表中选择，或输入 1 到 2147483647 之间的整数。").arg(text);
    case panel_box::parity:
        return QStringLiteral("校验位\"%1\"无效：请从列表中选择。").arg(text);
    case panel_box::data:
        return QStringLiteral("数据位\"%1\"无效：请从列表中选择。").arg(text);
    case panel_box::stop:
        return QStringLiteral("停止位\"%1\"无效：请从列表中选择。").arg(text);
    }
    return {};
}

} // namespace dso
