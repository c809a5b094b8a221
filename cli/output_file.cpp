// SPDX-License-Identifier: BSD-2-Clause
#include "output_file.h"

#include "console.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

constexpr size_t buffer_limit = 1 << 20;
mode_t file_mode = 0644;

// The temporary files a signal handler must remove: slots holding a name
// (any length the system accepts) that the handler reads without locks.
// Every change to the registry, and the creation, renaming or removal of a
// registered file, happens inside a section (registry_section) with the
// handled signals blocked in that thread; the handler marks the registry as
// stopping, waits until no other thread is inside one, and only then
// removes the files. A thread that would enter a section after that stops
// there for good: the handler ends the process.
struct temp_slot {
    std::atomic<char *> path{nullptr};
};
temp_slot temp_slots[1024];
std::atomic<bool> stopping{false};
std::atomic<int> in_section{0};

const int handled_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                               SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

class registry_section {
public:
    registry_section() {
        sigset_t block;
        sigemptyset(&block);
        for (int s : handled_signals) sigaddset(&block, s);
        pthread_sigmask(SIG_BLOCK, &block, &old_);
        in_section.fetch_add(1);
        if (stopping.load()) {
            in_section.fetch_sub(1);
            for (;;) ::pause();  // the handler is ending the process
        }
    }
    ~registry_section() {
        in_section.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    registry_section(const registry_section &) = delete;
    registry_section &operator=(const registry_section &) = delete;

private:
    sigset_t old_;
};

// Inside a section.
int register_temp(const std::string &path) {
    char *copy = ::strdup(path.c_str());
    for (int i = 0; copy && i < static_cast<int>(std::size(temp_slots)); ++i) {
        char *expected = nullptr;
        if (temp_slots[i].path.compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;
}

// Inside a section.
void release_temp(int &slot) {
    if (slot >= 0) std::free(temp_slots[slot].path.exchange(nullptr));
    slot = -1;
}

std::string dir_of(const std::string &path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link finally names, also when that file does not
// exist yet (a dangling link is written through, as open(2) would).
std::string link_target(const std::string &path) {
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        if (::stat(p.c_str(), &st) == 0) {
            char resolved[PATH_MAX];
            if (::realpath(p.c_str(), resolved)) return resolved;
        }
        char buf[PATH_MAX];
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return p;
        std::string link(buf, static_cast<size_t>(n));
        p = link[0] == '/' ? link : dir_of(p) + "/" + link;
    }
    return p;
}

// Who a name is: an existing file by device and inode, a name yet to be
// created by its directory's device and inode and its last component.
struct identity {
    bool known = false, exists = false, char_device = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
};

identity identify(const std::string &path, int dash_fd) {
    identity id;
    struct stat st;
    if (path == "-" ? ::fstat(dash_fd, &st) == 0 : ::stat(path.c_str(), &st) == 0) {
        id.known = id.exists = true;
        id.char_device = S_ISCHR(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return id;
    }
    if (path == "-") return id;
    const std::string target = link_target(path);
    if (::stat(dir_of(target).c_str(), &st) != 0) return id;
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.name = base_of(target);
    return id;
}

}  // namespace

bool write_all(int fd, const uint8_t *data, size_t size, int &err) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void remove_temporaries_now() {
    stopping.store(true);
    while (in_section.load() != 0) {
        // Another thread is creating, renaming or removing a file: a few
        // system calls, and no lock it could wait on here.
    }
    for (temp_slot &t : temp_slots)
        if (const char *p = t.path.load()) ::unlink(p);
}

const int *cleaned_signals(size_t &count) {
    count = std::size(handled_signals);
    return handled_signals;
}

void output_files_setup() {
    mode_t mask = ::umask(022);
    ::umask(mask);
    file_mode = static_cast<mode_t>(0666 & ~mask);
}

bool path_exists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool same_file(const std::string &a, int a_dash_fd, const std::string &b, int b_dash_fd) {
    const identity ia = identify(a, a_dash_fd), ib = identify(b, b_dash_fd);
    if (!ia.known || !ib.known || ia.exists != ib.exists || ia.char_device || ib.char_device)
        return false;
    return ia.dev == ib.dev && ia.ino == ib.ino && ia.name == ib.name;
}

bool file_starts_with_line(const std::string &path, const std::string &head) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char line[512];
    bool match = false;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#') continue;
        match = std::string(line) == head + "\n";
        break;
    }
    std::fclose(f);
    return match;
}

output_file::~output_file() { discard(); }

bool output_file::open(const std::string &path, bool force, std::string &error) {
    path_ = path;
    shown_ = shown_name(path);
    force_ = force;
    buffer_.reserve(buffer_limit);
    if (path == "-") {
        to_stdout_ = true;
        fd_ = STDOUT_FILENO;
        return true;
    }
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = shown_ + ": is a directory";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO or a device: replacing it would destroy it, so it is
        // written directly, as any program writing to it would.
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error = "cannot open " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        fd_ = fd;
        in_place_ = true;
        return true;
    }
    if (exists && !force) {
        error = shown_ + ": file exists (use --force to overwrite it)";
        return false;
    }
    target_ = link_target(path);
    // A name the file system cannot take fails now, not at the rename after
    // the whole encoding.
    const long name_max = ::pathconf(dir_of(target_).c_str(), _PC_NAME_MAX);
    if ((name_max > 0 && base_of(target_).size() > static_cast<size_t>(name_max)) ||
        target_.size() >= PATH_MAX) {
        error = "cannot create " + shown_ + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    // A short fixed-length name, so that any name the file system admits as
    // OUTPUT also admits its temporary file.
    std::string pattern = dir_of(target_) + "/.mpaenc-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // No signal between creating the file and registering it for removal,
    // in any thread.
    int fd, saved;
    {
        registry_section section;
        fd = ::mkstemp(name.data());
        saved = errno;
        if (fd >= 0) {
            temp_ = name.data();
            slot_ = register_temp(temp_);
        }
    }
    if (fd < 0) {
        error = "cannot create " + shown_ + ": " + std::strerror(saved);
        return false;
    }
    if (exists) {
        // The replacement keeps the permissions (and, where allowed, the
        // owner) of the file it replaces.
        ::fchmod(fd, st.st_mode & 07777);
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only the owner's own group is possible: keep what mkstemp gave.
        }
    } else {
        ::fchmod(fd, file_mode);
    }
    fd_ = fd;
    return true;
}

bool output_file::flush() {
    if (errno_ != 0) return false;
    if (!buffer_.empty() && !write_all(fd_, buffer_.data(), buffer_.size(), errno_)) return false;
    buffer_.clear();
    return true;
}

bool output_file::write(const uint8_t *data, size_t size) {
    if (errno_ != 0 || fd_ < 0) return false;
    if (buffer_.size() + size > buffer_limit && !flush()) return false;
    if (size >= buffer_limit) return write_all(fd_, data, size, errno_);
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

std::string output_file::failure() const {
    std::string where = to_stdout_ ? std::string("standard output") : shown_;
    return "cannot write " + where + ": " + std::strerror(errno_);
}

bool output_file::finish(std::string &error) {
    if (finished_) {
        if (errno_ != 0) error = failure();
        return errno_ == 0;
    }
    finished_ = true;
    if (!flush()) {
        error = failure();
        return false;
    }
    if (to_stdout_) {
        fd_ = -1;
        return true;
    }
    if (in_place_) {
        int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0 && errno != EINTR) {
            errno_ = errno;
            error = failure();
            return false;
        }
        return true;
    }
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        errno_ = errno;
        error = failure();
        return false;
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        errno_ = errno;
        error = failure();
        return false;
    }
    fd_ = -1;
    return true;
}

bool output_file::commit(std::string &error) {
    if (!finish(error)) return false;
    if (to_stdout_ || in_place_) return true;
    registry_section section;  // renamed and released as one step
    int rc;
    if (force_) {
        rc = ::rename(temp_.c_str(), target_.c_str());
    } else {
        // Never replace a file that appeared while encoding.
        rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            if (path_exists(target_)) {
                errno = EEXIST;
            } else {
                rc = ::rename(temp_.c_str(), target_.c_str());
            }
        }
    }
    if (rc != 0) {
        if (errno == EEXIST) {
            error = shown_ + ": file exists (use --force to overwrite it)";
        } else {
            error = "cannot rename " + shown_name(temp_) + " to " + shown_name(target_) + ": " +
                    std::strerror(errno);
        }
        ::unlink(temp_.c_str());
        release_temp(slot_);
        temp_.clear();
        return false;
    }
    release_temp(slot_);
    temp_.clear();
    return true;
}

void output_file::discard() {
    if (to_stdout_) {
        fd_ = -1;
        return;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        registry_section section;
        ::unlink(temp_.c_str());
        release_temp(slot_);
        temp_.clear();
    }
}

}  // namespace cli
