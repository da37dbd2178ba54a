// On Linux a serial device belongs to a group (dialout on Debian and Ubuntu, uucp elsewhere)
// whose members may open it. Membership is read at login, so a user just added to the group
// still cannot open the port until the next login.
#include "sys/open_failure_words.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv2::sys {
namespace {

constexpr char kUsualGroup[] = "dialout";

// The group that may read and write the device node, by name; the usual one when the node
// cannot be looked at or its group gives no access (root's group is not one to join).
std::string deviceGroup(const std::string& path, gid_t& gid) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_gid != 0 &&
        (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        if (const group* found = ::getgrgid(status.st_gid)) {
            gid = found->gr_gid;
            return found->gr_name;
        }
    }
    const group* usual = ::getgrnam(kUsualGroup);
    gid = usual != nullptr ? usual->gr_gid : gid_t(-1);
    return kUsualGroup;
}

bool processHasGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == gid) return true;
    }
    return false;
}

// The user is listed as a member in the group database (not as the primary group).
bool userListedIn(gid_t gid) {
    const passwd* user = ::getpwuid(::geteuid());
    const group* found = ::getgrgid(gid);
    if (user == nullptr || found == nullptr || found->gr_mem == nullptr) return false;
    for (char** member = found->gr_mem; *member != nullptr; ++member) {
        if (std::strcmp(*member, user->pw_name) == 0) return true;
    }
    return false;
}

}  // namespace

std::string accessDeniedAdvice(std::string_view path) {
    gid_t gid = gid_t(-1);
    const std::string group = deviceGroup(std::string(path), gid);
    if (gid != gid_t(-1) && processHasGroup(gid)) {
        return "This program already runs with the " + group +
               " group; the device's own permissions keep it out (ls -l shows them).";
    }
    if (gid != gid_t(-1) && userListedIn(gid)) {
        return "You are in the " + group +
               " group, but this login started before you were added: log out and in again.";
    }
    return "Add yourself to the " + group + " group with `sudo usermod -aG " + group +
           " $USER`, then log out and in again.";
}

std::string_view busyReason() {
    return "the port is busy, held by another program (an INDI server, a terminal program or a "
           "second copy of this tool). Close that program, then connect again.";
}

std::string errorNumberText(int error) {
    char buffer[256];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? text : "system error " + std::to_string(error);
}

}  // namespace qv2::sys
