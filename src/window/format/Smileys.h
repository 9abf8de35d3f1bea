// The eight smileys of the chat view: their texts and their 12 by 12 pictures,
// drawn here rather than loaded from files.
#pragma once

#include <QImage>
#include <QStringView>

struct TSmiley
{
    char16_t First;
    char16_t Second;
    int Picture; // number in the smiley picture list
};

constexpr int SmileyCount = 8;
extern const TSmiley Smileys[SmileyCount];

// The picture number of the smiley text at pos (two characters, letter case
// significant), or -1.
inline int SmileyPictureAt(QStringView text, qsizetype pos)
{
    if (pos < 0 || pos + 1 >= text.size())
        return -1;
    const char16_t a = text[pos].unicode();
    if (a != ':' && a != ';' && a != '^' && a != '<')
        return -1;
    const char16_t b = text[pos + 1].unicode();
    for (const TSmiley &s : Smileys)
        if (s.First == a && s.Second == b)
            return s.Picture;
    return -1;
}

// The 12 by 12 picture of a smiley (transparent outside the face; the face
// starts one pixel below the top edge). Null for numbers without a picture.
QImage SmileyImage(int picture);
// The id under which the chat view draws the picture (registered on first use).
int SmileyImageId(int picture);
