// SPDX-License-Identifier: MIT
#pragma once

#include "serial_error.h"

#include <QString>

namespace dso {

// What the window tells the user about a serial failure: "无法打开串口 <device>：<reason>" for
// a port that did not open, "串口 <device> 的连接已中断，串口已关闭：<reason>" for a line that
// went down.
QString serial_error_text(const serial_error& e);

} // namespace dso
