// SPDX-License-Identifier: MIT
#pragma once

// Real files for the waveform text file: reading only as far as the load needs, and a save that
// never leaves a half-written or lost file behind.

#include "wave_file.h"

#include <QString>

#include <optional>
#include <string_view>

namespace dso {

// Reads and checks the file at `path`. Returns its data, or nothing with `error` set to the
// user's message (Chinese, naming the file and what is wrong). A large file is read in growing
// chunks and only up to where its verdict is certain, so a wrong pick of a huge file fails
// quickly and small.
std::optional<wave_data> load_wave_file(const QString& path, QString& error);

// Writes `bytes` as the file `path`: into a temporary file in the same folder that is then
// renamed over the target, never in place. On failure returns false with `error` set to the
// user's message; a file that stood at `path` is then left exactly as it was.
bool save_wave_file(const QString& path, std::string_view bytes, QString& error);

} // namespace dso
