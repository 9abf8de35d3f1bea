/*
 * Opens the per-user registry storage, which is a key on Windows and a settings file elsewhere,
 * and clears the remembered dialog answers from it.
 */
#include "RegistryUnit.h"

#include "ConstantsUnit.h"

std::unique_ptr<QSettings> OpenRegistry()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + AppName,
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(AppName);
#endif
}

void ResetRememberedAnswers()
{
    std::unique_ptr<QSettings> reg = OpenRegistry();
    reg->remove(QLatin1String(RegistryMessageDlgGroup));
    reg->sync();
}
