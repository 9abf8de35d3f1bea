// The main window's title: a format with placeholders, expanded in one pass
// so that a placeholder inside a value (a topic reading "50%c off") stays as
// it is.
#pragma once

#include <QString>
#include <QStringView>

struct TTitleValues {
    QString Name;  // %n: the tab's caption
    QString Topic; // %t
    QString Users; // %c: the user count
    QString Modes; // %m
};

// Replaces %n, %t, %c and %m (either letter case) by their values; every
// other character, a "%" before any other character included, is copied.
QString ExpandTitleFormat(QStringView format, const TTitleValues &values);
