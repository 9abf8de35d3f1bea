// The status characters in front of a nickname in a names list: one ("@nick")
// or, with the multi-prefix capability, several ("@+nick", "~@%+nick").
#pragma once

#include <QByteArray>

// The nickname of a names list entry with every leading status character taken
// off; op and voice say whether "@" and "+" were among them. "~", "&" and "%"
// (owner, admin, half-operator on some servers) go as well but give no status
// the model keeps. No nickname begins with any of these characters.
QByteArray TakeStatusPrefixes(const QByteArray &entry, bool &op, bool &voice);
