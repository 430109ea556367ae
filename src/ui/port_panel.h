// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace dso {

// The settings panel's lists, in list order. A combo box with no entry chosen (index -1) gives
// the value its initial text names.
const QStringList& port_entries();    // "COM 1".."COM 4"
const QStringList& baud_entries();    // "300".."115200"
const QStringList& parity_entries();  // "无NONE", "奇ODD", "偶EVEN"
const QStringList& data_entries();    // "8", "7", "6"
const QStringList& stop_entries();    // "1", "2"

// Port number for a chosen index of the port list (1..4), 1 when nothing is chosen.
std::int16_t port_number(int port_index);

// The parity letter: odd gives "O" and even "E", so that the line really gets the parity the
// user picked.
QString parity_letter(int parity_index);

// "baud,parity,data,stop" with no blanks, e.g. "9600,N,8,1" when nothing is chosen.
QString settings_text(int baud_index, int parity_index, int data_index, int stop_index);

} // namespace dso
