// SPDX-License-Identifier: MIT
#pragma once

// What the user reads when a waveform file cannot be loaded or saved, made from the fault kinds
// of the core: each names what is wrong and, where it helps, what to do.

#include "file_io.h"
#include "wave_file.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace dso {

// A file name is bytes, and need not be UTF-8 (a GBK name from an older system). As text it is
// read as UTF-8 with each byte that is none kept as U+DC80 + the byte (as Python's
// surrogateescape does), so that name_bytes(name_text(b)) == b for any b: Qt's own decoding turns
// such bytes into U+FFFD, and the name would no longer open.
QString name_text(std::string_view bytes);
std::string name_bytes(const QString& text);

// The name for a message: readable, with each byte that is no UTF-8, and each control
// character, written as \xB2.
QString shown_name(std::string_view bytes);

// `file` is the name as the user chose it.
QString load_error_text(const QString& file, const file_error& io, const wave_error& wave);
QString save_error_text(const QString& file, const file_error& e);

// A recording of more than 800 values: what the plot shows of it.
QString long_recording_text(std::uint64_t values);

} // namespace dso
