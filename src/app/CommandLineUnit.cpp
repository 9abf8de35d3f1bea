#include "CommandLineUnit.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString ApplicationTitle = QStringLiteral("Orvane IRC");

struct TOptionText {
    const char *Names;
    const char *Description;
};

// The help lists exactly the options the parser knows.
const TOptionText OptionTexts[] = {
    {"-h, --help", "Shows this help and exits."},
    {"-v, --version", "Shows the version and exits."},
};

QString HelpText(const QString &program)
{
    QString text;
    text += QStringLiteral("Usage: %1 [options]\n").arg(program);
    text += ApplicationTitle + QStringLiteral(", a desktop IRC client.\n\nOptions:\n");
    for (const TOptionText &option : OptionTexts)
        text += QStringLiteral("  %1%2\n")
                    .arg(QString::fromLatin1(option.Names).leftJustified(16), QString::fromLatin1(option.Description));
    text += QStringLiteral("\nQt's own options (for example -platform offscreen or -style fusion) are\n"
                           "passed on to Qt.\n"
                           "\nSettings (Config.xml), the server list (Servers.xml) and chat logs live in\n"
                           "the application data folder, on Linux ~/.local/share/Orvane IRC/.\n");
    return text;
}

} // namespace

TCommandLineResult ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-platform xcb" is one of Qt's options, not seven letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    // Unknown options are Qt's to judge; the known ones count all the same.
    parser.parse(arguments);

    TCommandLineResult result;
    const QString program =
        arguments.isEmpty() ? QStringLiteral("orvane-irc") : QFileInfo(arguments.constFirst()).fileName();
    if (parser.isSet(help)) {
        result.Action = TCommandLineResult::caHelp;
        result.Text = HelpText(program);
    } else if (parser.isSet(version)) {
        result.Action = TCommandLineResult::caVersion;
        result.Text = ApplicationTitle + QLatin1Char(' ') + ApplicationVersionText() + QLatin1Char('\n');
    }
    return result;
}

int HandleCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TCommandLineResult result = ParseCommandLine(arguments);
    if (result.Action == TCommandLineResult::caRun)
        return -1;
    std::fputs(result.Text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

QIcon ApplicationIcon()
{
    // The pictures are linked in from a static library.
    Q_INIT_RESOURCE(AppIcons);
    // The drawn sizes only: the scalable picture would load the SVG plugin
    // and its library (about half a MiB) for what these sizes already give.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/orvane-irc.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("orvane-irc"), icon);
}
