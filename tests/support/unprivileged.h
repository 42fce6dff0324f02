#pragma once
// Runs a step as the unprivileged account "nobody" when the tests run as root, because root
// ignores the file rights that the step is about. The folder is handed to that account first.
#include <QByteArray>
#include <QString>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

// The step's result (0 to 255), or -1 when it could not be run.
inline int run_unprivileged(const QString& folder, const std::function<int()>& step)
{
    if (::geteuid() != 0)
        return step();
    const passwd* account = ::getpwnam("nobody");
    if (!account)
        return -1;
    const QByteArray root = folder.toLocal8Bit();
    if (::chown(root.constData(), account->pw_uid, account->pw_gid) != 0)
        return -1;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.toStdString()))
        if (::chown(entry.path().c_str(), account->pw_uid, account->pw_gid) != 0)
            return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(account->pw_gid) != 0 || ::setuid(account->pw_uid) != 0)
            ::_exit(255);
        ::_exit(step());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
