// Replays the committed fuzz corpus through the same entry the libFuzzer
// target uses, so every test run covers it (the fuzzing itself is run by hand).
#include "ProtocolFuzzInput.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(ProtocolFuzzCorpus, ReplaysWithoutFailure)
{
    const QDir dir(QStringLiteral(ORVANE_PROTOCOL_FUZZ_CORPUS));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 10) << "corpus folder: " << ORVANE_PROTOCOL_FUZZ_CORPUS;
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray data = f.readAll();
        SCOPED_TRACE(name.toStdString());
        ProtocolFuzzInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
}
