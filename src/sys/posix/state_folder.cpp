/*
 * Builds the path of a per-user state file. userStateFile takes an absolute XDG_STATE_HOME, or
 * else HOME plus /.local/state, and strips trailing slashes. It then appends qv2-encoder and has
 * makeFolders create each missing level, private to the owner, before it joins the file name.
 */
#include "sys/state_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qv2::sys {

namespace {

constexpr mode_t kPrivateFolder = 0700;

// Makes each missing folder of the absolute `path`, the last one included.
bool makeFolders(const std::string& path, std::string& error) {
    // The search starts at index 1 so the leading slash gives no empty prefix; once find returns
    // npos, substr takes the whole path, so /a/b makes /a and then /a/b.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
            error = "cannot create the folder " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    // EEXIST also comes when a non-folder holds the name, so the final stat checks that it is a
    // directory.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

std::string userStateFile(std::string_view fileName, std::string& error) {
    std::string folder;
    // A relative XDG_STATE_HOME is invalid and ignored, as the base directory rules say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        folder = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.local/state";
    } else {
        error = "neither XDG_STATE_HOME nor HOME names a folder";
        return {};
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/qv2-encoder";
    if (!makeFolders(folder, error)) return {};
    return folder + "/" + std::string(fileName);
}

}  // namespace qv2::sys
