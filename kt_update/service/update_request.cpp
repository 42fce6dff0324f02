/*
 * Decides whether a package handed over as an open descriptor may be installed, and installs it.
 * The request's own fields are checked first, then the signature, then a private copy of the file
 * against that signature and against the package that owns the program folder. Once the copy
 * exists, the later steps work on its path and not on the caller's descriptor. The first failed
 * check ends the request: refused is set when the request is rejected, and left false when the
 * folder cannot be made or the install fails.
 */
#include "kt_update/service/update_request.h"

#include "common/ini_file.h"
#include "kt_update/engine/release_signature.h"
#include "kt_update/engine/update_service_names.h"
#include "kt_update/engine/verified_copy.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <sys/stat.h>

namespace {

RequestOutcome refused(const QString& reason)
{
    return { false, true, reason, {} };
}

// Made by root for root alone: nobody else may place or change a copy in it.
bool private_folder(const QString& folder)
{
    // The result of mkdir is not looked at, because the folder usually exists already; the lstat
    // below decides.
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat info { };
    // lstat does not follow a symbolic link, so a link in the folder's place fails S_ISDIR. A
    // folder with mode 0750 fails too: 0750 & 077 leaves 050.
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

} // namespace

RequestOutcome serve_update_request(const UpdateRequest& request, const QString& programFolder,
    const QString& workFolder, const PackageInstaller& install, const PackageTool& tool)
{
    if (request.signature.size() > kMaxServiceSignatureBytes)
        return refused(QStringLiteral("签名文件超过 %1 字节").arg(kMaxServiceSignatureBytes));
    if (request.fileName.isEmpty() || request.fileName.size() > kMaxServiceFileNameChars
        || request.fileName.contains(u'/'))
        return refused(QStringLiteral("文件名无效"));
    struct stat info { };
    // Asked of the descriptor, not of a path, so the answer is about the very file that is copied
    // later. For a regular file st_size is its length, which the size check below relies on.
    if (::fstat(request.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return refused(QStringLiteral("升级文件不是普通文件"));

    // The signature first: nothing unsigned is parsed as root beyond the signature file itself.
    const UpdateKeys keys = load_update_keys(programFolder);
    const auto parsed = parse_signature(request.signature);
    const auto release = parsed ? parse_trusted_comment(parsed->trustedComment) : std::nullopt;
    if (!release)
        return refused(refusal_line({ FailedCheck::Signature, QStringLiteral("签名文件格式无效") }));
    const QString own = folder_package(programFolder, tool);
    const QString installed = own.isEmpty() ? QString() : installed_version(own, tool);
    if (installed.isEmpty())
        return refused(QStringLiteral("软件包数据库中找不到程序目录 %1 所属的软件包").arg(programFolder));
    // Read by root from the administrator's and the shipped set.ini.
    const QString softId = IniFile(programFolder + QStringLiteral("/set.ini"))
                               .readString(QStringLiteral("SetInfo"), QStringLiteral("SoftId"), QStringLiteral("*"));
    ReleaseSignature signature;
    // The version passed in is the signature's own claim, as the package has not been opened yet.
    // The comparison with package.version further down ties it to the real package.
    if (const auto refusal = signature.accept(keys.keys, request.signature, { softId, release->ver, installed, request.fileName }))
        return refused(refusal_line(*refusal));
    if (info.st_size != signature.signedSize())
        return refused(refusal_line({ FailedCheck::Size,
            QStringLiteral("签名的大小 size=%1 不是文件的大小 %2").arg(signature.signedSize()).arg(info.st_size) }));

    if (!private_folder(workFolder))
        return { false, false, QStringLiteral("无法建立私有目录 %1").arg(workFolder), {} };
    // The smaller limit wins: a signed size of 3 GiB still gives a limit of 2 GiB.
    const std::optional<VerifiedCopy> copy = make_private_copy(
        request.fd, workFolder, QStringLiteral("update.deb"), std::min(signature.signedSize(), kMaxServicePackageBytes));
    // Declared after copy, so it runs while copy still exists, on every return below, a successful
    // install included.
    const auto dropCopy = qScopeGuard([&copy] {
        if (copy)
            remove_private_copy(*copy);
    });
    // Takes the optional itself, so a failed copy has to be refused here: the lines below
    // dereference copy without a test.
    if (const auto refusal = signature.check(copy))
        return refused(refusal_line(*refusal));

    if (!is_debian_package(copy->path))
        return refused(QStringLiteral("升级文件不是软件包"));
    const OwnPackageCheck package = check_own_package(copy->path, programFolder, tool);
    if (package.refusal)
        return refused(*package.refusal);
    if (package.version != release->ver)
        return refused(refusal_line({ FailedCheck::Version,
            QStringLiteral("签名的版本 ver=%1 不是软件包的版本 %2").arg(release->ver, package.version) }));

    const PackageInstallResult result = install(copy->path);
    if (!package_installed(result, package, tool))
        return { false, false, result.error, {} };
    return { true, false, {}, result.messages };
}
