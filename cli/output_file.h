// SPDX-License-Identifier: BSD-2-Clause
// An output: standard output; an existing FIFO, device or other special
// file, written in place; or a temporary file beside the target (the target
// of a symbolic link when the name is one), renamed over it only once
// everything was written. A temporary output that is not committed leaves
// no trace: the target keeps whatever it held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// Writes all `size` bytes to `fd`, retrying after EINTR and short writes;
// on failure answers false with the error in `err`.
bool write_all(int fd, const uint8_t *data, size_t size, int &err);

class output_file {
public:
    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file();

    // Opens `path` ("-" for standard output). Without `force`, an existing
    // regular file is refused; with it, the replacement gets that file's
    // permission bits. On failure answers false with a one-line reason in
    // `error`.
    bool open(const std::string &path, bool force, std::string &error);

    // Buffered write; answers false once any write has failed.
    bool write(const uint8_t *data, size_t size);
    bool failed() const { return errno_ != 0; }
    // The reason of the first failure.
    std::string failure() const;

    // Flushes, syncs and closes the file, without committing it yet.
    bool finish(std::string &error);
    // Finishes the file and renames the temporary file over the target.
    bool commit(std::string &error);
    // Removes the temporary file (nothing happens for standard output).
    void discard();

    const std::string &path() const { return path_; }
    bool is_stdout() const { return to_stdout_; }

private:
    bool flush();

    std::string path_, shown_, target_, temp_;  // shown_: as messages name it
    bool finished_ = false;
    int slot_ = -1;  // in the registry of remove_temporaries_now
    int fd_ = -1;
    bool to_stdout_ = false;
    bool in_place_ = false;  // written directly: a FIFO, a device
    bool force_ = false;
    int errno_ = 0;
    std::vector<uint8_t> buffer_;
};

// True when `path` names an existing file system entry.
bool path_exists(const std::string &path);
// True when both names are the same file: the same device and inode after
// following symbolic links ("-" is the open descriptor given with it, a pipe
// too), or, for names not yet created, the same name in the same directory.
// A character device (/dev/null, a terminal) is never "the same".
bool same_file(const std::string &a, int a_dash_fd, const std::string &b, int b_dash_fd);

// True when `path` is an existing regular file whose first line that is no
// "#" comment is `head`.
bool file_starts_with_line(const std::string &path, const std::string &head);

// Called once at start-up: remembers the umask for new files' permissions.
void output_files_setup();

// Removes every temporary file still open. Async-signal-safe: for a signal
// handler that must end the program while a thread blocks in a read.
void remove_temporaries_now();
// The signals whose handler must call remove_temporaries_now (`count` of them).
const int *cleaned_signals(size_t &count);

}  // namespace cli
