#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

constexpr size_t buffer_limit = 1 << 20;
mode_t file_mode = 0644;

// The temporary files a signal handler must remove: plain storage that the
// handler reads without locks; a slot's path is complete before it is used.
struct temp_slot {
    std::atomic<bool> used{false};
    char path[1024];
};
temp_slot temp_slots[600];

int register_temp(const std::string &path) {
    if (path.size() >= sizeof temp_slots[0].path) return -1;
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    for (int i = 0; i < static_cast<int>(std::size(temp_slots)); ++i) {
        temp_slot &t = temp_slots[i];
        if (t.used.load()) continue;
        std::memcpy(t.path, path.c_str(), path.size() + 1);
        t.used.store(true);
        return i;
    }
    return -1;
}

void release_temp(int &slot) {
    if (slot >= 0) temp_slots[slot].used.store(false);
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

}  // namespace

void remove_temporaries_now() {
    for (temp_slot &t : temp_slots)
        if (t.used.load()) ::unlink(t.path);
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

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

output_file::~output_file() { discard(); }

bool output_file::open(const std::string &path, bool force, std::string &error) {
    path_ = path;
    force_ = force;
    buffer_.reserve(buffer_limit);
    if (path == "-") {
        to_stdout_ = true;
        fd_ = STDOUT_FILENO;
        return true;
    }
    if (!force && path_exists(path)) {
        error = path + ": file exists (use --force to overwrite it)";
        return false;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        return false;
    }
    std::string pattern = dir_of(path) + "/." + base_of(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, file_mode);
    fd_ = fd;
    temp_ = name.data();
    slot_ = register_temp(temp_);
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
    std::string where = to_stdout_ ? std::string("standard output") : path_;
    return "cannot write " + where + ": " + std::strerror(errno_);
}

bool output_file::commit(std::string &error) {
    if (!flush()) {
        error = failure();
        return false;
    }
    if (to_stdout_) {
        fd_ = -1;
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
    int rc;
    if (force_) {
        rc = ::rename(temp_.c_str(), path_.c_str());
    } else {
        // Never replace a file that appeared while encoding.
        rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            if (path_exists(path_)) {
                errno = EEXIST;
            } else {
                rc = ::rename(temp_.c_str(), path_.c_str());
            }
        }
    }
    if (rc != 0) {
        if (errno == EEXIST) {
            error = path_ + ": file exists (use --force to overwrite it)";
        } else {
            error = "cannot rename " + temp_ + " to " + path_ + ": " + std::strerror(errno);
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
        ::unlink(temp_.c_str());
        release_temp(slot_);
        temp_.clear();
    }
}

}  // namespace cli
