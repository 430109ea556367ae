// SPDX-License-Identifier: MIT
#pragma once

// What the user reads when a waveform file cannot be loaded or saved, made from the fault kinds
// of the core: each names what is wrong and, where it helps, what to do.

#include "file_io.h"
#include "wave_file.h"

#include <QString>

#include <cstdint>

namespace dso {

// `file` is the name as the user chose it.
QString load_error_text(const QString& file, const file_error& io, const wave_error& wave);
QString save_error_text(const QString& file, const file_error& e);

// A recording of more than 800 values: what the plot shows of it.
QString long_recording_text(std::uint64_t values);

} // namespace dso
