// SPDX-License-Identifier: MIT
#include "port_panel.h"

namespace dso {

namespace {

// An index outside the list, such as -1, gives the fallback, which is read as Latin-1 and so must
// stay within that set.
QString entry_or(const QStringList& list, int index, const char* none_chosen)
{
    return index >= 0 && index < list.size() ? list.at(index) : QString::fromLatin1(none_chosen);
}

} // namespace

const QStringList& port_entries()
{
    static const QStringList l{QStringLiteral("COM 1"), QStringLiteral("COM 2"), QStringLiteral("COM 3"),
                               QStringLiteral("COM 4")};
    return l;
}

const QStringList& baud_entries()
{
    // These strings go into settings_text() unchanged, so each must stay a bare number.
    static const QStringList l{QStringLiteral("300"),   QStringLiteral("600"),   QStringLiteral("1200"),
                               QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
                               QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("43000"),
                               QStringLiteral("56000"), QStringLiteral("57600"), QStringLiteral("115200")};
    return l;
}

const QStringList& parity_entries()
{
    // The order is tied to the cases in parity_letter(): 1 is odd, 2 is even.
    static const QStringList l{QStringLiteral("无NONE"), QStringLiteral("奇ODD"), QStringLiteral("偶EVEN")};
    return l;
}

const QStringList& data_entries()
{
    static const QStringList l{QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6")};
    return l;
}

const QStringList& stop_entries()
{
    static const QStringList l{QStringLiteral("1"), QStringLiteral("2")};
    return l;
}

std::int16_t port_number(int port_index)
{
    // The bound 4 matches the length of port_entries(): index 2 gives port 3, while -1 or 4 gives
    // port 1. A longer list needs a higher bound here.
    return port_index >= 0 && port_index < 4 ? static_cast<std::int16_t>(port_index + 1) : std::int16_t{1};
}

QString parity_letter(int parity_index)
{
    switch (parity_index) {
    case 1:
        return QStringLiteral("O");
    case 2:
        return QStringLiteral("E");
    // Takes index 0 as well as anything out of range, so no choice means no parity.
    default:
        return QStringLiteral("N");
    }
}

// Joins baud, parity, data and stop with commas. Indexes 11, 2, 0, 1 give "115200,E,8,2"; all -1
// give "9600,N,8,1".
QString settings_text(int baud_index, int parity_index, int data_index, int stop_index)
{
    return entry_or(baud_entries(), baud_index, "9600") + u',' + parity_letter(parity_index) + u',' +
           entry_or(data_entries(), data_index, "8") + u',' + entry_or(stop_entries(), stop_index, "1");
}

} // namespace dso
