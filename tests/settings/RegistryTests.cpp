#include <gtest/gtest.h>

#include "RegistryUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Outside Windows the storage stays the file it always was, so nothing
// stored before is lost: "Orvane IRC.conf" in the user's configuration folder,
// with the values at its top level (no application subgroup).
TEST(SettingsRegistry, OpensTheOrganisationFileAndResetRemovesOnlyTheRememberedAnswers)
{
#ifndef Q_OS_WIN
    const QString expected =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("Orvane IRC.conf");
    EXPECT_EQ(QFileInfo(OpenRegistry()->fileName()).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
    EXPECT_EQ(OpenRegistry()->format(), QSettings::NativeFormat);
#endif
    {
        std::unique_ptr<QSettings> reg = OpenRegistry();
        reg->setValue(QStringLiteral("RegistryTest/Kept"), QStringLiteral("yes"));
        reg->setValue(QStringLiteral("MessageDlg/1"), QStringLiteral("6;One"));
        reg->setValue(QStringLiteral("MessageDlg/2"), QStringLiteral("7;Two"));
    }
    // Another opener sees what one wrote.
    EXPECT_EQ(OpenRegistry()->value(QStringLiteral("MessageDlg/2")).toString(), "7;Two");
    ResetRememberedAnswers();
    std::unique_ptr<QSettings> reg = OpenRegistry();
    EXPECT_FALSE(reg->childGroups().contains(QStringLiteral("MessageDlg")));
    EXPECT_EQ(reg->value(QStringLiteral("RegistryTest/Kept")).toString(), "yes");
    reg->remove(QStringLiteral("RegistryTest"));
}

} // namespace
