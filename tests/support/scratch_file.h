// A file of this process's own for the C printer to write into and a test to
// read back. Not tmpfile(): under Wine two processes can be given one name
// (the name is chosen, then opened without excluding another opener), and
// tests run in parallel. The name carries the process id and a count.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#  include <process.h>
#else
#  include <unistd.h>
#endif

namespace proptest {

class ScratchFile {
public:
    ScratchFile()
    {
        static unsigned count = 0;
#if defined(_WIN32)
        const long pid = static_cast<long>(_getpid());
#else
        const long pid = static_cast<long>(getpid());
#endif
        std::error_code ec;
        path_ = (std::filesystem::temp_directory_path(ec) /
                 ("proptree-print-" + std::to_string(pid) + "-" + std::to_string(++count) + ".txt"))
                    .string();
        file_ = std::fopen(path_.c_str(), "w+b");
    }
    ~ScratchFile()
    {
        if (file_)
            std::fclose(file_);
        std::remove(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Null when the file could not be made.
    std::FILE* get() const { return file_; }

    // The bytes from the start to where the last write ended (older bytes
    // beyond it, from a longer text before a rewind, are not read).
    bool ReadWritten(std::string& out) const
    {
        const long end = std::ftell(file_);
        if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0)
            return false;
        out.assign(static_cast<std::size_t>(end), '\0');
        return end == 0 || std::fread(&out[0], 1, out.size(), file_) == out.size();
    }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

} // namespace proptest
