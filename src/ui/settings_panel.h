// SPDX-License-Identifier: MIT
#pragma once

#include "panel_settings.h"
#include "port_choice.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <variant>

class QComboBox;
class QPushButton;

namespace dso {

// The serial settings panel `com_pic`: Frame5 with its captions, the five boxes (port, baud
// rate, parity, data bits, stop bits) and the buttons `confirm` and `cancel`. Each box is a
// drop-down list with a text field the user may type into; what it shows is what is read.
// The window decides what the buttons do.
class settings_panel : public QWidget {
    Q_OBJECT

public:
    explicit settings_panel(QWidget* parent = nullptr);

    // The port list: "COM 1".."COM 4", the given devices by path, then the demo entry. The box
    // goes on showing what it showed, and an entry chosen before stays chosen while it is listed.
    void list_ports(const QStringList& devices);

    // What the five boxes show, and what that means.
    panel_texts shown() const;
    std::variant<port_choice, panel_refusal> read() const { return read_panel(shown()); }

    // The focus in a box, its text selected, so the user can put it right.
    void focus_box(panel_box box);

    QComboBox* box(panel_box box) const;
    QPushButton* confirm() const { return confirm_; }
    QPushButton* cancel() const { return cancel_; }

private:
    QComboBox* comm_port_ = nullptr;
    QComboBox* comm_baud_ = nullptr;
    QComboBox* comm_parity_ = nullptr;
    QComboBox* comm_data_ = nullptr;
    QComboBox* comm_stop_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// What the user reads when a box cannot be used: the box, the text it shows, and what it takes.
QString refusal_message(const panel_refusal& r);

} // namespace dso
