// The window's side of the ignore list: /ignore and /unignore typed in a tab,
// the user menu's Ignore and Unignore, and the list kept in the settings
// ("IgnoreList.Mask" in Config.xml, saved at each change).
#pragma once

#include <QString>
#include <QStringList>

class TIgnoreList;

// Adds the mask for what the user typed (a nick or nick!user@host with * and
// ?); the line that says what happened.
QString IgnoreMask(TIgnoreList &list, const QString &typed);
// Removes it; the line that says what happened.
QString UnignoreMask(TIgnoreList &list, const QString &typed);
// The lines "/ignore" alone shows.
QStringList IgnoreListLines(const TIgnoreList &list);
// Puts the list into the settings and saves them.
void StoreIgnoreList(const TIgnoreList &list);
