// SPDX-License-Identifier: MIT
#pragma once

#include "line_settings.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace dso {

// Why a port did not open, or why an open line went down. The detail is the system's own
// (errno text, Qt's text) and the line settings tried; the words a user reads are made above
// this layer.
struct serial_error {
    enum class kind {
        // Opening
        no_such_port,         // a port number no device stands for (port holds it)
        no_such_device,       // the path names nothing
        not_a_serial_device,  // it exists but is no character device
        permission,           // the user may not open it: see owner, group, group_grants_access
        busy,                 // another program holds it
        settings_rejected,    // the device refused the line settings (settings, detail)
        system_error,         // anything else; detail is the system's text, settings when the
                              // device itself refused to open with them
        // An open line
        hung_up,     // unplugged or hung up; the port is closed
        read_error,  // reading failed; the port is closed; detail is Qt's text
    };

    kind what = kind::system_error;
    QString device;  // the device path; empty only for no_such_port
    int port = 0;    // the port number when there is no device
    QString detail;
    std::optional<line_settings> settings;
    // For a permission error: who owns the device, and whether its group may read and write
    // it (then joining that group is the remedy; root's group never counts).
    QString owner;
    QString group;
    bool group_grants_access = false;

    friend bool operator==(const serial_error&, const serial_error&) = default;
};

} // namespace dso

Q_DECLARE_METATYPE(dso::serial_error)
