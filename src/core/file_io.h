// SPDX-License-Identifier: MIT
#pragma once

// Waveform files on disk, POSIX only, with faults as kinds (the window words them).
//
// Only regular files are read or written: what stands at a path is looked at before it is
// opened, and a FIFO, a device, a socket or a folder is refused at once, so nothing ever waits on
// a writer that never comes or reads forever from /dev/zero. A load reads the file once, front
// to back, in pieces of fixed size. A save streams into a new, unnamed file in the target's folder
// and gives it the target's name only once every byte is on disk, so the old file stays whole
// until then and a save cut short, even by SIGKILL, leaves the folder as it was. A symlink is
// written through to its target, which keeps its mode and, where it can, its owner; a target
// with other names (hard links) gets the new contents in place, so that every name sees them.
//
// Both may run on any thread; they report how far they are to a job_control, which may stop them.

#include "job_control.h"
#include "receive_log.h"
#include "wave_file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dso {

enum class file_fault {
    none,
    cancelled,       // the job_control stopped it
    not_found,       // nothing at the path
    dangling_link,   // load: a symlink whose target is not there (path: the target it names)
    folder_missing,  // save: the folder to write into does not exist (path: that folder)
    not_a_folder,    // a part of the path is not a folder (save: path names it)
    symlink_loop,    // symlinks that point at each other, or too many in a row
    name_too_long,
    no_permission,   // load: may not read the file or search its folders; save: may not write into the folder
    read_only,       // save: the file there may not be written
    read_only_fs,    // save: the file system is mounted read-only
    folder,          // what stands at the path is no regular file:
    fifo,
    char_device,
    block_device,
    socket,
    not_regular,     // anything else that is not a regular file
    changed,         // load: the path was swapped for something else while it was opened
    read_failed,     // sys_errno says why
    write_failed,    // sys_errno says why: ENOSPC, EDQUOT, EFBIG, EIO, ...
};

struct file_error {
    file_fault fault = file_fault::none;
    int sys_errno = 0;
    std::string path;            // the path the fault is about, where it is not the file's own
    bool old_file_kept = false;  // save: a regular file stood at the target and is unchanged

    explicit operator bool() const { return fault != file_fault::none; }
};

struct wave_file_load {
    file_error io;  // the file could not be read (or the load was cancelled)
    wave_load wave;  // otherwise the verdict on its contents
};

// Reads the waveform file at `path` (bytes as the system takes them).
wave_file_load load_wave_file(const std::string& path, job_control& job);

// Where a save writes the new contents before they get the target's name: an unnamed file
// (O_TMPFILE) where the file system has them, else a named one, ".<name>.dso-save-<host>-<pid>-…",
// that the next save into the folder removes once its writer is gone. Tests ask for the named one.
enum class save_stage { unnamed_if_possible, named };

// Writes `head` (wave_file_head), every piece of `log`, then wave_file_tail, as the file `path`.
file_error save_wave_file(const std::string& path, std::string_view head, const log_snapshot& log, job_control& job,
                          save_stage how = save_stage::unnamed_if_possible);

// A write past the file-size limit (ulimit -f) then fails with EFBIG, and the save keeps the old
// file and says so, instead of the signal ending the program. Leaves a handler someone set alone.
void ignore_file_size_signal();

} // namespace dso
