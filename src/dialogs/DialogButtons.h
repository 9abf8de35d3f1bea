// The closing buttons every dialog here has: a default button and Cancel.
#pragma once

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

// Makes the dialog's default button (caption and object name given) and its
// "&Cancel" button, which never becomes the default.
inline void MakeDialogButtons(QWidget *dialog, const QString &caption, const QString &objectName,
                              QPushButton *&defaultButton, QPushButton *&cancelButton)
{
    defaultButton = new QPushButton(caption, dialog);
    defaultButton->setObjectName(objectName);
    defaultButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("&Cancel"), dialog);
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    cancelButton->setAutoDefault(false);
}

// The two buttons at the right of a row.
inline QHBoxLayout *DialogButtonRow(QPushButton *defaultButton, QPushButton *cancelButton)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(defaultButton);
    buttons->addWidget(cancelButton);
    return buttons;
}
