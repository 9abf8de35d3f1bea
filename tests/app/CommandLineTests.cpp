// The command line: what each argument list asks for, the texts, and the
// real executable answering --help and --version without a display; the
// application icon.
#include "CommandLineUnit.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

// Each row pairs an argument list with the action it must yield. When both are given, "--help"
// wins over "--version". Qt's options such as "-platform" are stepped over together with their
// values. Unknown arguments still lead to a normal run. So does an empty list, which lacks even
// the program name.
TEST(CommandLine, ActionOfEachArgumentList)
{
    using A = TCommandLineResult;
    struct Case {
        QStringList arguments;
        A::TAction action;
    };
    const Case cases[] = {
        {{"orvane-irc"}, A::caRun},
        {{"orvane-irc", "--help"}, A::caHelp},
        {{"orvane-irc", "-h"}, A::caHelp},
        {{"orvane-irc", "--version"}, A::caVersion},
        {{"orvane-irc", "-v"}, A::caVersion},
        {{"orvane-irc", "--help", "--version"}, A::caHelp},
        // Qt's own options are Qt's, even when their letters spell ours.
        {{"orvane-irc", "-platform", "offscreen"}, A::caRun},
        {{"orvane-irc", "-style", "fusion", "-reverse"}, A::caRun},
        {{"orvane-irc", "-visual", "x", "-nograb"}, A::caRun},
        {{"orvane-irc", "-platform", "offscreen", "--version"}, A::caVersion},
        {{"orvane-irc", "unknown-argument", "--unknown"}, A::caRun},
        {{}, A::caRun},
    };
    // The joined arguments go into the failure message, so a failing row names itself.
    for (const Case &c : cases)
        EXPECT_EQ(ParseCommandLine(c.arguments).Action, c.action) << c.arguments.join(QLatin1Char(' ')).toStdString();
}

TEST(CommandLine, Texts)
{
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(ApplicationVersionText()).hasMatch())
        << ApplicationVersionText().toStdString();
    EXPECT_EQ(ParseCommandLine({QStringLiteral("x"), QStringLiteral("-v")}).Text,
              QStringLiteral("Orvane IRC %1\n").arg(ApplicationVersionText()));

    // The program path carries folders, yet the usage line shows only "orvane-irc", so the text is
    // built from the file name alone.
    const QString help = ParseCommandLine({QStringLiteral("some/folder/orvane-irc"), QStringLiteral("--help")}).Text;
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: orvane-irc [options]\n"))) << help.toStdString();
    for (const char *option : {"-h, --help", "-v, --version"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

TEST(CommandLine, ExecutableAnswersWithoutADisplay)
{
    // No display and no platform: creating the application would fail, so a
    // right answer shows that these options end the program before it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these three variables removed, the child has no display and no platform to fall back
    // on.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    struct Case {
        const char *option;
        QString expectedStart;
    };
    const Case cases[] = {
        {"--version", QStringLiteral("Orvane IRC %1\n").arg(ApplicationVersionText())},
        {"-v", QStringLiteral("Orvane IRC %1\n").arg(ApplicationVersionText())},
        {"--help", QStringLiteral("Usage: orvane-irc [options]\n")},
        {"-h", QStringLiteral("Usage: orvane-irc [options]\n")},
    };
    for (const Case &c : cases) {
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(ORVANE_CLIENT), {QString::fromLatin1(c.option)});
        // A child that hangs fails the row after 20 seconds instead of blocking the whole run.
        ASSERT_TRUE(client.waitForFinished(20000)) << c.option;
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << c.option;
        EXPECT_EQ(client.exitCode(), 0) << c.option;
        const QString out = QString::fromLocal8Bit(client.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(c.expectedStart)) << c.option << ": " << out.toStdString();
        // "--v" matches "--version". For the version options the whole output must be that single
        // line, while the help text may go on past its first line.
        if (QByteArray(c.option).startsWith("--v") || QByteArray(c.option) == "-v")
            EXPECT_EQ(out, c.expectedStart) << c.option;
    }
}

TEST(ApplicationIcon, HasThePicturesInTheCommonSizes)
{
    const QIcon icon = ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    // A pixmap can come out smaller than the size asked for. Checking its width proves the icon
    // has a picture at least that large.
    for (const int size : {16, 32, 48, 256}) {
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        ASSERT_FALSE(pixmap.isNull()) << size;
        EXPECT_EQ(pixmap.width(), size) << size;
        // Drawn, not blank: the tile's corners are clear, its middle is not.
        const QImage image = pixmap.toImage();
        // The corner pixel must be fully transparent, and the centre must have alpha above 200 out
        // of 255.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200) << size;
    }
}
