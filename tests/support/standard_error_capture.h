#pragma once
// Captures what the process writes to its standard error (file descriptor 2)
// while the object lives: fd 2 is pointed at a temporary file and put back
// when Stop() is called or the object goes.
#include <unistd.h>

#include <cstdio>
#include <string>

namespace capsdb::test {

class StandardErrorCapture {
public:
    StandardErrorCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(STDERR_FILENO);
        if (file_ != nullptr && saved_ >= 0) active_ = ::dup2(::fileno(file_), STDERR_FILENO) >= 0;
    }
    ~StandardErrorCapture() {
        Stop();
        if (file_ != nullptr) std::fclose(file_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Whether fd 2 could be redirected (a test should assert it).
    bool Active() const { return active_; }

    // Puts fd 2 back and answers everything written to it meanwhile.
    std::string Stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        std::string text;
        if (file_ != nullptr) {
            std::rewind(file_);
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        }
        return text;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    bool active_ = false;
};

}  // namespace capsdb::test
