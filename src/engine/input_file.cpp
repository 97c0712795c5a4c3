/*
 * Checks a job's input in two steps. First it stats the path, following links, to learn that the
 * input exists and is a regular file. Then it opens the file for reading and closes it at once,
 * only to prove it may be read.
 */
#include "engine/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/text.h"

namespace brimsel {
namespace {

const wchar_t* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return L"文件夹";
    if (S_ISFIFO(mode)) return L"命名管道";
    if (S_ISSOCK(mode)) return L"套接字";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return L"设备文件";
    return L"特殊文件";
}

std::string Narrow(const std::wstring& text) { return nek_cppbase::WideToAnsi(text); }

}  // namespace

std::string InputFileProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int code = errno;
        if (code == ENOENT) return Narrow(L" 输入文件不存在");
        // A folder on the way that may not be entered: the file may well exist.
        if (code == EACCES) return Narrow(L" 权限不足，无法进入输入文件所在的文件夹 (") + nek_cppbase::ErrorText(code) + ")";
        return Narrow(L" 无法访问输入文件: ") + nek_cppbase::ErrorText(code);
    }
    if (!S_ISREG(st.st_mode)) return Narrow(std::wstring(L" 输入不是普通文件（") + KindOf(st.st_mode) + L"），不能转换");
    // O_NONBLOCK and O_NOCTTY keep this open from waiting or taking a terminal should the path
    // have become a pipe or device since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        if (code == EACCES) return Narrow(L" 权限不足，无法读取输入文件 (") + nek_cppbase::ErrorText(code) + ")";
        return Narrow(L" 无法读取输入文件: ") + nek_cppbase::ErrorText(code);
    }
    ::close(fd);
    return {};
}

}  // namespace brimsel
