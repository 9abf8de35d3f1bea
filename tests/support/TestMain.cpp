// GoogleTest entry for every test binary: a QApplication exists for the whole
// run, headless unless QT_QPA_PLATFORM says otherwise (test discovery runs the
// binaries at build time, where there may be no display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep the user's real settings and data out of reach of every test.
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            QDir(home.path()).mkdir(QStringLiteral("run"));
            QFile::setPermissions(QDir(home.path()).filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QDir(home.path()).filePath(QStringLiteral("run")).toLocal8Bit());
        }
    }
    QStandardPaths::setTestModeEnabled(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane IRC"));
    QApplication::setOrganizationName(QString());
    return RUN_ALL_TESTS();
}
