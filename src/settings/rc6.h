// RC6 (32-bit words, 20 rounds, 16-byte blocks) in ECB mode, each block on its own.
#pragma once

#include <QByteArray>

// key: 16, 24 or 32 bytes; data: a whole number of 16-byte blocks.
// Both return an empty array when key or data do not fit.
QByteArray RC6EncryptECB(const QByteArray &key, const QByteArray &data);
QByteArray RC6DecryptECB(const QByteArray &key, const QByteArray &data);
