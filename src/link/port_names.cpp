// SPDX-License-Identifier: MIT
#include "port_names.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace dso {

// Maps port numbers to device paths, and reuses that mapping to filter the system's port list by
// exact path text.
QString device_for_port(int n)
{
    // Without this, 0 would yield /dev/ttyS-1.
    if (n < 1)
        return {};
    return QStringLiteral("/dev/ttyS") + QString::number(n - 1);
}

QStringList extra_serial_devices()
{
    QStringList com_devices;
    for (int n = 1; n <= 4; ++n)
        com_devices << device_for_port(n);

    QStringList out;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        const QString path = info.systemLocation();
        if (!path.isEmpty() && !com_devices.contains(path) && !out.contains(path))
            out << path;
    }
    // Plain text order, not numeric: /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace dso
