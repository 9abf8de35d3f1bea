// The registry storage of the application: window layout, a few view
// preferences and the remembered dialog answers, below "Software\Orvane IRC"
// of the current user.
#pragma once

#include <QSettings>

#include <memory>

// Opens the registry storage. On Windows this is exactly the key
// "HKEY_CURRENT_USER\Software\Orvane IRC" (an organisation without an
// application would land in a subkey "OrganizationDefaults"); elsewhere the
// file "Orvane IRC.conf" in the user's configuration folder. Every reader and
// writer of these values opens it here.
std::unique_ptr<QSettings> OpenRegistry();

// The group of the remembered dialog answers.
inline constexpr const char *RegistryMessageDlgGroup = "MessageDlg";

// Removes every remembered dialog answer.
void ResetRememberedAnswers();
