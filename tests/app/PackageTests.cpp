// Installation: the desktop entry and the metainfo pass their validators
// (when installed), and the Debian package built from this build tree holds
// the executable, the desktop entry, the icons, the metainfo and the sounds,
// depends on the Qt 6 and library packages, and its executable runs.
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

// Compile-time definitions give the source and build trees and the application id used in file
// names.
const QString SourceDir = QStringLiteral(ORVANE_SOURCE_DIR);
const QString BuildDir = QStringLiteral(ORVANE_BUILD_DIR);
const QString AppId = QStringLiteral(ORVANE_APP_ID);

// Finished is false on timeout. Code is -1 when the process did not exit normally. Output holds
// stdout and stderr merged.
struct TRun {
    bool Finished = false;
    int Code = -1;
    QString Output;
};

// A run that outlives timeoutMs is killed and given 5 s to finish. Its crash exit then turns Code
// into -1, while Output keeps whatever was already written.
TRun RunTool(const QString &program, const QStringList &args, int timeoutMs = 60000, const QString &dir = QString())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    TRun run;
    run.Finished = p.waitForFinished(timeoutMs);
    if (!run.Finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.Output = QString::fromLocal8Bit(p.readAll());
    return run;
}

// Validates the file with the tool when it is installed; says so when not.
void Validate(const QString &tool, const QStringList &args, const QString &file)
{
    // A missing validator only prints a note and returns, without failing or skipping. The rest of
    // the test goes on.
    if (!HaveProgram(tool)) {
        std::printf("%s is not installed; %s not validated\n", qPrintable(tool), qPrintable(file));
        return;
    }
    const TRun run = RunTool(tool, args + QStringList{file});
    ASSERT_TRUE(run.Finished) << tool.toStdString();
    EXPECT_EQ(run.Code, 0) << tool.toStdString() << " " << file.toStdString() << ":\n" << run.Output.toStdString();
}

// The nine PNG sizes expected in the hicolor icon theme.
const QStringList IconSizes = {QStringLiteral("16x16"),   QStringLiteral("22x22"),   QStringLiteral("24x24"),
                               QStringLiteral("32x32"),   QStringLiteral("48x48"),   QStringLiteral("64x64"),
                               QStringLiteral("128x128"), QStringLiteral("256x256"), QStringLiteral("512x512")};
const QStringList Sounds = {QStringLiteral("connected.wav"),        QStringLiteral("registered.wav"),
                            QStringLiteral("disconnected.wav"),     QStringLiteral("private-message.wav"),
                            QStringLiteral("dcc-send-request.wav"), QStringLiteral("dcc-chat-request.wav")};

} // namespace

TEST(DesktopFiles, DesktopEntryAndMetainfoValidate)
{
    // The desktop entry comes from the source tree; the metainfo comes from the build tree.
    Validate(QStringLiteral("desktop-file-validate"), {},
             QDir(SourceDir).filePath(QStringLiteral("data/%1.desktop").arg(AppId)));
    Validate(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net")},
             QDir(BuildDir).filePath(QStringLiteral("data/%1.metainfo.xml").arg(AppId)));
}

TEST(DebianPackage, HoldsTheApplicationsFilesAndRuns)
{
    // GTEST_SKIP returns from the test, so one missing tool ends the test before any packaging
    // work.
    for (const char *tool : {"dpkg-deb", "dpkg-shlibdeps"})
        if (!HaveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());

    // cpack gets 480000 ms, which is 8 minutes. It runs and writes its output in the scratch
    // folder, so exactly one .deb should appear there.
    const TRun cpack =
        RunTool(QStringLiteral(ORVANE_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QDir(BuildDir).filePath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"), scratch.path()},
                480000, scratch.path());
    ASSERT_TRUE(cpack.Finished);
    ASSERT_EQ(cpack.Code, 0) << cpack.Output.toStdString();
    const QStringList debs = QDir(scratch.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << cpack.Output.toStdString();
    const QString deb = QDir(scratch.path()).filePath(debs.first());
    EXPECT_TRUE(debs.first().startsWith(QStringLiteral("orvane-irc_%1").arg(QStringLiteral(ORVANE_PACKAGE_VERSION))))
        << debs.first().toStdString();

    // The file list.
    const TRun contents = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
    ASSERT_EQ(contents.Code, 0) << contents.Output.toStdString();
    // Each listing line ends with the path. Lines starting with 'd' are directories and are left
    // out, so only file paths are compared.
    QStringList files;
    for (const QString &line : contents.Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('d')))
            files << line.section(QLatin1Char(' '), -1);
    // 5 fixed paths, 9 icon sizes and 6 sounds: 20 files in all.
    QStringList expected = {
        QStringLiteral("./usr/bin/orvane-irc"),
        QStringLiteral("./usr/lib/orvane-irc/orvane-irc-sound.so"),
        QStringLiteral("./usr/share/applications/%1.desktop").arg(AppId),
        QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(AppId),
        QStringLiteral("./usr/share/icons/hicolor/scalable/apps/orvane-irc.svg"),
    };
    for (const QString &size : IconSizes)
        expected << QStringLiteral("./usr/share/icons/hicolor/%1/apps/orvane-irc.png").arg(size);
    for (const QString &sound : Sounds)
        expected << QStringLiteral("./usr/share/orvane-irc/sounds/%1").arg(sound);
    for (const QString &file : expected)
        EXPECT_TRUE(files.contains(file)) << file.toStdString() << " missing from:\n" << contents.Output.toStdString();
    // Nothing else: no test or benchmark programs, no headers.
    EXPECT_EQ(files.size(), expected.size()) << contents.Output.toStdString();

    // The control fields: dependencies from the executable's libraries.
    const TRun depends =
        RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
    ASSERT_EQ(depends.Code, 0);
    // Each package name only has to appear somewhere in the Depends text; version constraints are
    // not checked.
    for (const char *package : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libqt6multimedia6",
                                "libqt6svg6", "libpugixml1v5", "zlib1g", "libstdc++6"})
        EXPECT_TRUE(depends.Output.contains(QLatin1String(package)))
            << package << " not in Depends: " << depends.Output.toStdString();
    const TRun fields = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, QStringLiteral("Package"),
                                                             QStringLiteral("Version"), QStringLiteral("Section")});
    EXPECT_TRUE(fields.Output.contains(QStringLiteral("Package: orvane-irc"))) << fields.Output.toStdString();
    EXPECT_TRUE(fields.Output.contains(QStringLiteral("Version: %1").arg(QStringLiteral(ORVANE_PACKAGE_VERSION))))
        << fields.Output.toStdString();
    EXPECT_TRUE(fields.Output.contains(QStringLiteral("Section: net"))) << fields.Output.toStdString();

    // Unpacked: the executable runs, the files validate.
    const QString root = QDir(scratch.path()).filePath(QStringLiteral("root"));
    // The executable is run from the unpacked tree, not from the build. This shows the packaged
    // file itself starts and answers.
    ASSERT_EQ(RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), deb, root}).Code, 0);
    const TRun version =
        RunTool(QDir(root).filePath(QStringLiteral("usr/bin/orvane-irc")), {QStringLiteral("--version")});
    EXPECT_EQ(version.Code, 0) << version.Output.toStdString();
    EXPECT_TRUE(version.Output.startsWith(QStringLiteral("Orvane IRC "))) << version.Output.toStdString();
    Validate(QStringLiteral("desktop-file-validate"), {},
             QDir(root).filePath(QStringLiteral("usr/share/applications/%1.desktop").arg(AppId)));
    Validate(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net")},
             QDir(root).filePath(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(AppId)));
}
