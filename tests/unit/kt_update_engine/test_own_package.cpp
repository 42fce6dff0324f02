/*
 * Checks when an update package may be handed over for installation: it must be the package that
 * owns the program's folder, at a higher version than the installed one. check_own_package() asks
 * the package tools through a PackageTool function. stand_in() replaces that function, records
 * each call and answers from a Case, so most outcomes need no package database. The last test
 * passes no function and so uses the default.
 */
#include "kt_update/engine/own_package.h"

#include <gtest/gtest.h>

namespace {

// The package database and the offered file as the tools would describe them.
struct Case {
    const char* what;
    ToolOutput fields; // dpkg-deb --field
    ToolOutput owner; // dpkg-query -S
    ToolOutput installed; // dpkg-query -W
    bool newer; // dpkg --compare-versions
    const char* refusal; // empty: handed over
};

const ToolOutput kOwnFields { true, "Package: qinghe\nVersion: 2.10-1\n" };
const ToolOutput kOwner { true, "qinghe: /opt/qinghe/kt_update\n" };
const ToolOutput kInstalled { true, "2.9a-1" };

// The returned function keeps references to both arguments, so they must outlive it.
PackageTool stand_in(const Case& c, QStringList& calls)
{
    return [&c, &calls](const QString& program, const QStringList& arguments) {
        calls.append(program + u' ' + arguments.join(u' '));
        if (program == QLatin1String("dpkg-deb"))
            return c.fields;
        // dpkg gives its verdict through the exit status, so "newer" becomes the success flag and
        // the output stays empty.
        if (program == QLatin1String("dpkg"))
            return ToolOutput { c.newer, {} };
        return arguments.constFirst() == QLatin1String("-S") ? c.owner : c.installed;
    };
}

TEST(OwnPackage, OnlyTheProgramsOwnPackageAtAHigherVersionIsHandedOver)
{
    // Each row after the first changes one tool's answer, so its refusal can be traced to that
    // answer. An owner of "qinghe:amd64" still counts as qinghe, whereas a line for a path below
    // the folder does not prove ownership of the folder itself.
    const Case cases[] = {
        { "own package, higher version", kOwnFields, kOwner, kInstalled, true, "" },
        { "multi-arch owner", kOwnFields, { true, "qinghe:amd64: /opt/qinghe/kt_update\n" }, kInstalled, true,
            "" },
        { "foreign package", { true, "Package: qinghe-e2e-probe\nVersion: 9\n" }, kOwner, kInstalled, true,
            "升级软件包 qinghe-e2e-probe 不是本程序的软件包 qinghe" },
        { "equal or lower version", kOwnFields, kOwner, kInstalled, false,
            "升级软件包的版本 2.10-1 不比已安装的版本 2.9a-1 新" },
        { "not a package", { false, {} }, kOwner, kInstalled, true, "无法读取升级软件包的名称和版本" },
        { "no version field", { true, "Package: qinghe\n" }, kOwner, kInstalled, true,
            "无法读取升级软件包的名称和版本" },
        { "empty name", { true, "Package: \nVersion: 1\n" }, kOwner, kInstalled, true,
            "无法读取升级软件包的名称和版本" },
        { "folder not in the database", kOwnFields, { false, {} }, kInstalled, true,
            "软件包数据库中找不到程序目录 /opt/qinghe/kt_update 所属的唯一软件包" },
        { "folder shared by two packages", kOwnFields, { true, "qinghe, other: /opt/qinghe/kt_update\n" },
            kInstalled, true, "软件包数据库中找不到程序目录 /opt/qinghe/kt_update 所属的唯一软件包" },
        { "only a longer path owned", kOwnFields, { true, "qinghe: /opt/qinghe/kt_update/x\n" }, kInstalled,
            true, "软件包数据库中找不到程序目录 /opt/qinghe/kt_update 所属的唯一软件包" },
        { "installed version unreadable", kOwnFields, kOwner, { false, {} }, true,
            "无法读取软件包 qinghe 已安装的版本" },
        { "installed version empty", kOwnFields, kOwner, { true, "" }, true,
            "无法读取软件包 qinghe 已安装的版本" },
    };
    for (const Case& c : cases) {
        QStringList calls;
        const std::optional<QString> refusal = check_own_package(
            QStringLiteral("/tmp/x/update.deb"), QStringLiteral("/opt/qinghe/kt_update/"), stand_in(c, calls))
                                                   .refusal;
        // No refusal becomes an empty string here, which is how the table marks a package that is
        // handed over.
        EXPECT_EQ(refusal.value_or(QString()), QString::fromUtf8(c.refusal)) << c.what;
    }
}

TEST(OwnPackage, AsksThePackageToolsWithArgumentLists)
{
    const Case c { "", kOwnFields, kOwner, kInstalled, true, "" };
    QStringList calls;
    const OwnPackageCheck check = check_own_package(
        QStringLiteral("/tmp/x/update.deb"), QStringLiteral("/opt/qinghe/kt_update/"), stand_in(c, calls));
    EXPECT_EQ(check.name, QStringLiteral("qinghe"));
    EXPECT_EQ(check.version, QStringLiteral("2.10-1"));
    // The order matters as well: the last call needs the versions found by the first and third.
    // The folder is queried without its trailing slash, and ${Version} is passed on literally for
    // dpkg-query to fill in.
    EXPECT_EQ(calls,
        QStringList({ QStringLiteral("dpkg-deb --field /tmp/x/update.deb Package Version"),
            QStringLiteral("dpkg-query -S /opt/qinghe/kt_update"),
            QStringLiteral("dpkg-query -W -f=${Version} qinghe"),
            QStringLiteral("dpkg --compare-versions 2.10-1 gt 2.9a-1") }));
}

TEST(OwnPackage, TheRealToolsRefuseWhatIsNoPackage)
{
    // /dev/null reads as empty, so the name and version cannot be found and the check ends before
    // the folder matters.
    EXPECT_EQ(check_own_package(QStringLiteral("/dev/null"), QStringLiteral("/")).refusal.value_or(QString()),
        QStringLiteral("无法读取升级软件包的名称和版本"));
}

} // namespace
