// The device query control (libdevqry.so) through TDevqry, in a copied program folder.
#include "common/gbk.h"
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "quillon/devquery/devquery_error.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/devquery/tdevqry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the device query control end to end inside a temporary program folder holding copies of the
// library and its profile. A test may first edit the copied profile or remove a file, then sends
// requests through one TDevqry that is created on first use. query() carries a password from param
// through the control and parses the reply into result, which the assertions then read. The folder
// must be in place before the control is created.
const QString kDevice = QStringLiteral("Device");
const QString kDefaultPassword = QStringLiteral("13572460");

class DeviceControl : public testing::Test {
protected:
    // A failed assertion here skips the test body, and the override is set only once both files
    // are copied, so no test runs against a half-filled folder.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString stage = qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon/");
        for (const char* name : { "libdevqry.so", "devqry.ini" })
            ASSERT_TRUE(QFile::copy(stage + QLatin1String(name), folder.filePath(QLatin1String(name))))
                << name;
        set_program_folder_override(folder.path());
    }
    void TearDown() override { set_program_folder_override(QString()); }

    // Tests call this before their first query, while no TDevqry exists yet.
    void setProfile(const QString& key, const QString& value)
    {
        IniFile(folder.filePath(QStringLiteral("devqry.ini"))).writeString(kDevice, key, value);
    }

    // One query through the control, read the way the main window reads it.
    const tskpxxcxresult& query(const QString& password)
    {
        param.SetSkpkl(password);
        // GetXML and SetXML work on GBK bytes while Query takes and returns text, hence one
        // conversion in each direction.
        result.SetXML(to_gbk(control().Query(from_gbk(param.GetXML()))));
        // The reference is to the fixture's own member, so the next query overwrites what an
        // earlier caller still holds.
        return result;
    }

    // Creation is delayed so that a test can change the profile or remove the library first.
    TDevqry& control()
    {
        if (!devqry)
            devqry = std::make_unique<TDevqry>();
        return *devqry;
    }

    // Declared before devqry so that it is destroyed after it: the folder outlives the control.
    QTemporaryDir folder;
    std::unique_ptr<TDevqry> devqry;
    tskpxxcxparam param;
    tskpxxcxresult result;
};

TEST_F(DeviceControl, DemoDeviceAnswersWithItsEnterprise)
{
    const tskpxxcxresult& r = query(kDefaultPassword);
    ASSERT_TRUE(r.Success) << r.ReturnMsg.toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-Z]{18}$")).match(QString::fromLatin1(r.nsrsbh)).hasMatch());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(QString::fromLatin1(r.skpbh)).hasMatch());
    EXPECT_TRUE(from_gbk(r.nsrmc).endsWith(QStringLiteral("有限公司")));
    EXPECT_FALSE(r.swjgmc.isEmpty());
}

TEST_F(DeviceControl, PasswordWithXmlCharactersReachesTheDeviceUnchanged)
{
    setProfile(QStringLiteral("Password"), QStringLiteral("a&b<c>"));
    EXPECT_TRUE(query(QStringLiteral("a&b<c>")).Success);
    // The request escapes this text once more, so the device decodes it back to the literal
    // a&amp;b&lt;c&gt;, which differs from the profile's password.
    EXPECT_FALSE(query(QStringLiteral("a&amp;b&lt;c&gt;")).Success);
}

TEST_F(DeviceControl, WrongPasswordIsRefusedWithA09d1cCode)
{
    const tskpxxcxresult& r = query(QStringLiteral("wrong"));
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(r.ReturnCode.startsWith(QStringLiteral("09d1c")));
    EXPECT_TRUE(r.ReturnMsg.endsWith(u'(' + r.ReturnCode + u')'));
    EXPECT_TRUE(r.nsrsbh.isEmpty());
}

TEST_F(DeviceControl, LocksAfterRepeatedWrongPasswordsUntilItsStateIsRemoved)
{
    setProfile(QStringLiteral("LockAfter"), QStringLiteral("3"));
    EXPECT_TRUE(query(QStringLiteral("w1")).ReturnCode.startsWith(QStringLiteral("09d1c")));
    EXPECT_TRUE(query(QStringLiteral("w2")).ReturnCode.startsWith(QStringLiteral("09d1c")));
    // Copied by value, because the later query replaces the ReturnCode in result. With LockAfter
    // at 3, the third wrong password already gets the other code.
    const QString locked = query(QStringLiteral("w3")).ReturnCode;
    EXPECT_FALSE(locked.startsWith(QStringLiteral("09d1c")));
    EXPECT_NE(locked, QStringLiteral("0"));
    EXPECT_EQ(query(kDefaultPassword).ReturnCode, locked);
    // The same TDevqry stays in use, so the success below shows that the lock goes away with this
    // file.
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("devqry_state.ini"))));
    EXPECT_TRUE(query(kDefaultPassword).Success);
}

TEST_F(DeviceControl, RightPasswordResetsTheWrongCount)
{
    setProfile(QStringLiteral("LockAfter"), QStringLiteral("2"));
    EXPECT_TRUE(query(QStringLiteral("w1")).ReturnCode.startsWith(QStringLiteral("09d1c")));
    EXPECT_TRUE(query(kDefaultPassword).Success);
    // With LockAfter at 2, a count still standing at one from w1 would make this second wrong
    // password lock the device.
    EXPECT_TRUE(query(QStringLiteral("w2")).ReturnCode.startsWith(QStringLiteral("09d1c")));
    EXPECT_TRUE(query(kDefaultPassword).Success);
}

TEST_F(DeviceControl, NoDevicePresent)
{
    setProfile(QStringLiteral("Present"), QStringLiteral("0"));
    const tskpxxcxresult& r = query(kDefaultPassword);
    EXPECT_FALSE(r.Success);
    EXPECT_FALSE(r.ReturnCode.isEmpty());
    EXPECT_FALSE(r.ReturnCode.startsWith(QStringLiteral("09d1c")));
}

TEST_F(DeviceControl, MalformedRequestIsAnsweredNotCrashedOn)
{
    for (const QString& request : { QString(), QStringLiteral("<business"), QStringLiteral("<other/>") }) {
        result.SetXML(to_gbk(control().Query(request)));
        EXPECT_FALSE(result.Success);
        // A reply without a returncode element would leave this empty, so the control has to send
        // a code of its own.
        EXPECT_FALSE(result.ReturnCode.isEmpty());
    }
}

TEST_F(DeviceControl, MissingLibraryMakesEveryQueryFail)
{
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("libdevqry.so"))));
    EXPECT_FALSE(control().isAvailable());
    EXPECT_TRUE(control().errorText().contains(QStringLiteral("126")));
    EXPECT_THROW(control().Query(from_gbk(param.GetXML())), DevQueryError);
}

} // namespace
