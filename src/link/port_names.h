// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace dso {

// The one place where a port number becomes a device: COM n is /dev/ttyS(n-1).
// Numbers below 1 give an empty text (no device).
QString device_for_port(int n);

// The other serial devices the system reports (USB bridges, modems, ...), by full device
// path and sorted; /dev/ttyS0..3, which COM 1..4 already name, are left out.
QStringList extra_serial_devices();

} // namespace dso
